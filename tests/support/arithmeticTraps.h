// The floating-point traps as the tests switch and read them: through the
// program's own setting (platform/posix/arithmetic.h), on every C library
// alike, so that what a test finds is what the program set.
#pragma once

#include "platform/posix/arithmetic.h"

namespace rovan::testing {

// The exceptions that trap now.
inline int arithmeticTraps() { return platform::arithmetic::traps(); }

// Exactly these trap from now on; returns those that do (fewer where the
// processor cannot trap).
inline int setArithmeticTraps(int traps) { return platform::arithmetic::setTraps(traps); }

// Whether this processor traps the exception at all. Most ARM processors
// cannot: there the start-up's request for the traps is refused, and
// arithmetic goes on with its quiet results (an infinity, say).
inline bool processorTraps(int exception) {
    const int earlier = arithmeticTraps();
    const bool traps = (setArithmeticTraps(earlier | exception) & exception) == exception;
    setArithmeticTraps(earlier);
    return traps;
}

}  // namespace rovan::testing
