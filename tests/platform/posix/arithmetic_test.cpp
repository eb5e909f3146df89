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

using rovan::testing::arithmeticTraps;
using rovan::testing::processorTraps;
using rovan::testing::setArithmeticTraps;

char* noArguments[] = {const_cast<char*>("rovan"), nullptr};

// Puts the test process's arithmetic back as the C library starts it.
class ArithmeticSettings : public ::testing::Test {
protected:
    void TearDown() override {
        setArithmeticTraps(0);
        fesetenv(FE_DFL_ENV);
    }
};

// Each rounding mode a caller may leave, and traps that must not stay on
// (underflow and inexact results go on quietly): the reset puts back
// nearest rounding, no flag and exactly the three faulting traps.
TEST_F(ArithmeticSettings, HoldWhetherOrNotTheProcessorTraps) {
    const int quietTraps = processorTraps(FE_UNDERFLOW | FE_INEXACT) ? FE_UNDERFLOW | FE_INEXACT : 0;
    for (const int rounding : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        HostPlatform platform(1, noArguments);
        fesetround(rounding);
        feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
        setArithmeticTraps(quietTraps);
        platform.resetArithmetic();
        EXPECT_EQ(fegetround(), FE_TONEAREST) << rounding;
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0) << rounding;
        // The rounding in force for arithmetic itself: one and a half units
        // of the last place round up to two, a half to the even one below.
        volatile double one = 1.0;
        volatile double half = 0x1p-53;
        volatile double oneAndAHalf = 0x1.8p-52;
        EXPECT_EQ(one + half, 1.0) << rounding;
        EXPECT_EQ(one + oneAndAHalf, 1.0 + 0x1p-51) << rounding;
        EXPECT_EQ(-one - oneAndAHalf, -(1.0 + 0x1p-51)) << rounding;
        feclearexcept(FE_ALL_EXCEPT);

        const int traps = arithmeticTraps();
        if (processorTraps(FE_DIVBYZERO)) {
            EXPECT_EQ(traps, FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO) << rounding;
            continue;
        }
        EXPECT_EQ(traps, 0) << rounding;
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
}

#if defined(__x86_64__) || defined(__i386__)
// The x87 unit works to a 64-bit significand whatever precision a caller
// left: 1 + 2^-60 is kept there, and lost in double precision.
TEST_F(ArithmeticSettings, TheX87UnitKeepsA64BitSignificand) {
    using arithmetic::setX87Control;
    using arithmetic::x87Control;
    for (const unsigned short precision : {0x0000, 0x0200, 0x0300}) {
        setX87Control(static_cast<unsigned short>((x87Control() & ~0x0300) | precision));
        HostPlatform platform(1, noArguments);
        platform.resetArithmetic();
        setArithmeticTraps(0);
        volatile long double one = 1.0L;
        volatile long double tiny = 0x1p-60L;
        volatile long double sum = one + tiny;
        EXPECT_NE(sum, 1.0L) << precision;
    }
}
#endif

}  // namespace
}  // namespace rovan::platform
