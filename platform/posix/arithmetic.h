// The arithmetic settings of the POSIX hosts, made in the processor's own
// control registers rather than through the C library's floating-point
// environment: those functions live in the maths library, which the program
// would otherwise load at every start for three calls. The exceptions are
// named by <fenv.h>'s FE_ bits, whose values are the registers' own bits on
// each processor (x86: the x87 control word's mask bits 0 to 5 and MXCSR's 7
// to 12; ARM: the trap-enable bits 8 to 12 of FPCR or FPSCR).
//
// The tests set and read the traps through the same functions
// (tests/support/arithmeticTraps.h).
#pragma once

#include <fenv.h>

namespace rovan::platform::arithmetic {

// The exceptions that fault. Underflow, inexact results and denormal
// operands are not among them.
inline constexpr int faultingExceptions = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;

#if defined(__x86_64__) || defined(__i386__)
// Rounding control (RC) and the exception masks, in the two units.
inline constexpr unsigned x87RoundingBits = 0x0C00u;
inline constexpr unsigned x87PrecisionBits = 0x0300u;  // 11: a 64-bit significand
inline constexpr unsigned mxcsrRoundingBits = 0x6000u;
inline constexpr int maskShift = 7;  // MXCSR's masks stand 7 bits above the x87's
inline constexpr unsigned mxcsrFlagBits = 0x003Fu;
inline constexpr unsigned mxcsrMaskBits = 0x1F80u;

inline unsigned short x87Control() {
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}
inline void setX87Control(unsigned short control) { __asm__ volatile("fldcw %0" : : "m"(control)); }
inline unsigned mxcsr() {
    unsigned value = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
inline void setMxcsr(unsigned value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }

// The exceptions that trap: those unmasked in the x87 control word.
inline int traps() { return ~x87Control() & FE_ALL_EXCEPT; }

// Exactly these exceptions trap, in both units; returns those that now do
// (an x86 processor takes every one).
inline int setTraps(int wanted) {
    wanted &= FE_ALL_EXCEPT;
    setX87Control(static_cast<unsigned short>((x87Control() | FE_ALL_EXCEPT) & ~wanted));
    const unsigned masks = static_cast<unsigned>(FE_ALL_EXCEPT) << maskShift;
    setMxcsr((mxcsr() | masks) & ~(static_cast<unsigned>(wanted) << maskShift));
    return traps();
}

// Round to nearest (halves to even) with a 64-bit significand, no exception
// flag raised, the traps of the faulting exceptions on. A fault leaves the
// x87 unit with pending exceptions and perhaps a full register stack:
// fninit clears both first (and sets nearest rounding and the 64-bit
// significand, every exception masked).
inline void reset() {
    __asm__ volatile("fninit");
    setX87Control(static_cast<unsigned short>((x87Control() & ~x87RoundingBits) | x87PrecisionBits));
    setMxcsr((mxcsr() & ~(mxcsrRoundingBits | mxcsrFlagBits)) | mxcsrMaskBits);
    setTraps(faultingExceptions);
}

#elif defined(__aarch64__) || defined(__arm__)
// FPCR (aarch64) or FPSCR (32-bit ARM): rounding mode in bits 22 and 23,
// the trap enables in 8 to 12 and 15 (denormal input); the exception flags
// in FPSR (aarch64) or in FPSCR's bits 0 to 4 and 7.
inline constexpr unsigned long roundingBits = 0x00C00000ul;
inline constexpr int trapShift = 8;
inline constexpr unsigned long denormalTrapBit = 0x8000ul;
inline constexpr unsigned long flagBits = 0x9Ful;

#if defined(__aarch64__)
inline unsigned long control() {
    unsigned long value = 0;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void setControl(unsigned long value) { __asm__ volatile("msr fpcr, %0" : : "r"(value)); }
inline void clearFlags() {
    unsigned long status = 0;
    __asm__ volatile("mrs %0, fpsr" : "=r"(status));
    __asm__ volatile("msr fpsr, %0" : : "r"(status & ~flagBits));
}
#else
inline unsigned long control() {
    unsigned int value = 0;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
}
inline void setControl(unsigned long value) {
    __asm__ volatile("vmsr fpscr, %0" : : "r"(static_cast<unsigned int>(value)));
}
inline void clearFlags() { setControl(control() & ~flagBits); }
#endif

inline int traps() { return static_cast<int>(control() >> trapShift) & FE_ALL_EXCEPT; }

// Exactly these exceptions trap; returns those that now do. Most ARM
// processors cannot trap at all and keep the enables at zero: arithmetic
// then goes on quietly, with infinities and NaNs.
inline int setTraps(int wanted) {
    const unsigned long enables = (static_cast<unsigned long>(FE_ALL_EXCEPT) << trapShift) | denormalTrapBit;
    const unsigned long asked = static_cast<unsigned long>(wanted & FE_ALL_EXCEPT) << trapShift;
    setControl((control() & ~enables) | asked);
    return traps();
}

// Round to nearest, no flag raised, the faulting exceptions' traps asked
// for. (ARM's arithmetic is IEEE double throughout: there is no wider
// significand to choose.) Apple's ARM processors are not asked for traps,
// which they do not deliver as Linux's signal.
inline void reset() {
    setControl(control() & ~roundingBits);
    clearFlags();
#if defined(__APPLE__)
    setTraps(0);
#else
    setTraps(faultingExceptions);
#endif
}

#else
#error "the arithmetic settings know x86 and ARM processors only"
#endif

}  // namespace rovan::platform::arithmetic
