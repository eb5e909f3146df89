// The floating-point trap switches the tests ask about: the GNU C library's
// feenableexcept, fedisableexcept and fegetexcept. Other C libraries of
// Linux (musl, which the static program is built against) have none; there
// they are made here from the processor's control registers, as the GNU
// library makes them: on x86 the exceptions' mask bits in the x87 control
// word (bits 0 to 5) and in MXCSR (bits 7 to 12); on ARM the trap-enable
// bits of FPCR (8 to 12), which a processor that cannot trap keeps at zero,
// so that a request for them is refused.
#pragma once

#include <fenv.h>

#if !defined(__GLIBC__) && defined(__linux__)
#if defined(__x86_64__)
inline int fegetexcept() {
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return ~control & FE_ALL_EXCEPT;
}
inline int feenableexcept(int excepts) {
    excepts &= FE_ALL_EXCEPT;
    const int earlier = fegetexcept();
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>(control & ~excepts);
    __asm__ volatile("fldcw %0" : : "m"(control));
    unsigned int sse = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(sse));
    sse &= ~(static_cast<unsigned int>(excepts) << 7);
    __asm__ volatile("ldmxcsr %0" : : "m"(sse));
    return earlier;
}
inline int fedisableexcept(int excepts) {
    excepts &= FE_ALL_EXCEPT;
    const int earlier = fegetexcept();
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>(control | excepts);
    __asm__ volatile("fldcw %0" : : "m"(control));
    unsigned int sse = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(sse));
    sse |= static_cast<unsigned int>(excepts) << 7;
    __asm__ volatile("ldmxcsr %0" : : "m"(sse));
    return earlier;
}
#elif defined(__aarch64__)
inline unsigned long arithmeticControl() {
    unsigned long control = 0;
    __asm__ volatile("mrs %0, fpcr" : "=r"(control));
    return control;
}
inline void setArithmeticControl(unsigned long control) { __asm__ volatile("msr fpcr, %0" : : "r"(control)); }
inline int fegetexcept() { return static_cast<int>(arithmeticControl() >> 8) & FE_ALL_EXCEPT; }
inline int feenableexcept(int excepts) {
    const unsigned long wanted = static_cast<unsigned long>(excepts & FE_ALL_EXCEPT) << 8;
    const unsigned long control = arithmeticControl();
    setArithmeticControl(control | wanted);
    if ((arithmeticControl() & wanted) != wanted) return -1;
    return static_cast<int>(control >> 8) & FE_ALL_EXCEPT;
}
inline int fedisableexcept(int excepts) {
    const unsigned long control = arithmeticControl();
    setArithmeticControl(control & ~(static_cast<unsigned long>(excepts & FE_ALL_EXCEPT) << 8));
    return static_cast<int>(control >> 8) & FE_ALL_EXCEPT;
}
#endif
#endif
