// The DOS and BIOS calls that the DOS host is built on, each a thin wrapper
// over one software interrupt, and the copies to and from memory outside
// the program's data segment (the BIOS data area, the video memory, the
// program segment prefix and the environment block). Everything else of the
// DOS host is plain C++ over these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovan::platform::dos {

// The registers of an interrupt call, in and out. Pointers into the
// program's own data go as offsets: DS and ES hold its data segment.
struct Registers {
    uint32_t ax = 0;
    uint32_t bx = 0;
    uint32_t cx = 0;
    uint32_t dx = 0;
    uint32_t si = 0;
    uint32_t di = 0;
    bool carry = false;
};

inline uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value); }
inline uint16_t offsetOf(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// INT 21h: DOS's own services. The carry flag tells of a failure, whose
// code is then in AX.
inline Registers callDos(Registers in) {
    uint8_t carry = 0;
    asm volatile("clc\n\tint $0x21\n\tsetc %[carry]"
                 : "+a"(in.ax), "+b"(in.bx), "+c"(in.cx), "+d"(in.dx), "+S"(in.si), "+D"(in.di),
                   [carry] "=qm"(carry)
                 :
                 : "memory", "cc");
    in.carry = carry != 0;
    return in;
}

// INT 10h: the video BIOS.
inline Registers callVideoBios(Registers in) {
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(in.ax), "+b"(in.bx), "+c"(in.cx), "+d"(in.dx), "+S"(in.si), "+D"(in.di)
                 :
                 : "memory", "cc");
    return in;
}

// Bytes of another segment into the program's data, and back.
inline void copyFromFar(uint16_t segment, uint16_t offset, void* to, size_t count) {
    uint32_t source = offset;
    auto target = reinterpret_cast<uint32_t>(to);
    uint32_t left = count;
    asm volatile("pushw %%ds\n\tmovw %w[segment], %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
                 : "+S"(source), "+D"(target), "+c"(left)
                 : [segment] "r"(segment)
                 : "memory");
}

inline void copyToFar(uint16_t segment, uint16_t offset, const void* from, size_t count) {
    auto source = reinterpret_cast<uint32_t>(from);
    uint32_t target = offset;
    uint32_t left = count;
    asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\tcld\n\trep movsb\n\tpopw %%es"
                 : "+S"(source), "+D"(target), "+c"(left)
                 : [segment] "r"(segment)
                 : "memory");
}

// count words of value into another segment.
inline void fillFarWords(uint16_t segment, uint16_t offset, uint16_t value, size_t count) {
    uint32_t target = offset;
    uint32_t left = count;
    asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\tcld\n\trep stosw\n\tpopw %%es"
                 : "+D"(target), "+c"(left)
                 : [segment] "r"(segment), "a"(value)
                 : "memory");
}

// Words within another segment, from a lower offset to a higher one or the
// other way: the copy runs forward, so it moves rows up the screen.
inline void moveFarWordsDown(uint16_t segment, uint16_t from, uint16_t to, size_t count) {
    uint32_t source = from;
    uint32_t target = to;
    uint32_t left = count;
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %w[segment], %%ds\n\tmovw %w[segment], %%es\n\tcld\n\t"
                 "rep movsw\n\tpopw %%es\n\tpopw %%ds"
                 : "+S"(source), "+D"(target), "+c"(left)
                 : [segment] "r"(segment)
                 : "memory");
}

template <typename Value>
Value readFar(uint16_t segment, uint16_t offset) {
    Value value{};
    copyFromFar(segment, offset, &value, sizeof value);
    return value;
}

// An interrupt vector: the far address of its handler.
struct Vector {
    uint16_t offset = 0;
    uint16_t segment = 0;
};

inline Vector readVector(uint8_t number) {
    uint16_t offset = 0;
    uint16_t segment = 0;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w[segment]\n\tpopw %%es"
                 : "=b"(offset), [segment] "=r"(segment)
                 : "a"(static_cast<uint16_t>(0x3500u | number))
                 : "memory", "cc");
    return {offset, segment};
}

inline void writeVector(uint8_t number, Vector vector) {
    asm volatile("pushw %%ds\n\tmovw %w[segment], %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500u | number)), "d"(vector.offset), [segment] "r"(vector.segment)
                 : "memory", "cc");
}

inline uint16_t codeSegment() {
    uint16_t segment = 0;
    asm("movw %%cs, %w0" : "=r"(segment));
    return segment;
}

}  // namespace rovan::platform::dos

// The program segment prefix, noted by the start (start.S).
extern "C" uint16_t startProgramSegment;
