// The start-up's arithmetic settings on the processor the tests run on. Where
// the processor can trap floating-point faults (x86) the three traps are on;
// where it cannot (most ARM processors, the Raspberry Pi's among them) the
// request is refused and the program runs on without them: the rounding and
// the cleared flags still hold, and a fault gives its quiet result.
#include <gtest/gtest.h>

#include <fenv.h>

#include <cmath>

#include "platform/hostPlatform.h"
#include "tests/support/arithmeticTraps.h"

namespace rovan::platform {
namespace {

char* noArguments[] = {const_cast<char*>("rovan"), nullptr};

// Puts the test process's arithmetic back as the C library starts it.
class ArithmeticSettings : public ::testing::Test {
protected:
    void TearDown() override {
        fedisableexcept(FE_ALL_EXCEPT);
        fesetenv(FE_DFL_ENV);
    }
};

TEST_F(ArithmeticSettings, HoldWhetherOrNotTheProcessorTraps) {
    HostPlatform platform(1, noArguments);
    fesetround(FE_UPWARD);
    feraiseexcept(FE_INEXACT);
    platform.resetArithmetic();
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);

    const int traps = fegetexcept();
    if (traps != 0) {
        EXPECT_EQ(traps, FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
        return;
    }
    // No traps: a division by zero goes on with an infinity and its flag.
    volatile double zero = 0.0;
    volatile double quotient = 1.0 / zero;
    EXPECT_TRUE(std::isinf(quotient));
    EXPECT_NE(fetestexcept(FE_DIVBYZERO), 0);
    // Once more it clears the flag and makes the same settings again.
    platform.resetArithmetic();
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace rovan::platform
