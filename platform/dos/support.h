// The freestanding support of the DOS program (support.cpp).
#pragma once

namespace rovan::platform::dos {

// Runs the constructors of the program's static objects, in link order.
void runStaticConstructors();

// Ends the run after a failure that the program has no report for (a
// library check that would have thrown): the vectors and the break setting
// put back, the cursor shown, exit code 0 (process.cpp).
[[noreturn]] void emergencyExit();

}  // namespace rovan::platform::dos
