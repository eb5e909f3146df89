// A clock for tests: it stands still until the test moves it on.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace rovan::testing {

class FakeClock : public virtual platform::Clock {
public:
    int64_t clock = 0;  // monotonicMilliseconds
    int64_t monotonicMilliseconds() override { return clock; }
};

}  // namespace rovan::testing
