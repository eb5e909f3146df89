// What a C++ program takes from a C library and a C++ run-time elsewhere,
// written for the DOS program, which links none: the memory functions that
// the compiler calls, the heap under operator new, the 64-bit divisions of
// a 32-bit processor, the static constructors, and the library's failure
// paths, which end the run through the platform's emergency exit.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/dos/support.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    auto target = reinterpret_cast<uint32_t>(to);
    auto source = reinterpret_cast<uint32_t>(from);
    uint32_t words = count / 4;
    uint32_t rest = count % 4;
    asm volatile("cld\n\trep movsl (%%esi), (%%edi)\n\tmovl %[rest], %%ecx\n\trep movsb (%%esi), (%%edi)"
                 : "+S"(source), "+D"(target), "+c"(words)
                 : [rest] "r"(rest)
                 : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    auto* target = static_cast<uint8_t*>(to);
    const auto* source = static_cast<const uint8_t*>(from);
    if (target <= source || target >= source + count) return memcpy(to, from, count);
    while (count > 0) {
        --count;
        target[count] = source[count];
    }
    return to;
}

void* memset(void* to, int value, size_t count) {
    auto target = reinterpret_cast<uint32_t>(to);
    uint32_t left = count;
    asm volatile("cld\n\trep stosb %%al, (%%edi)" : "+D"(target), "+c"(left) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* first, const void* second, size_t count) {
    const auto* a = static_cast<const uint8_t*>(first);
    const auto* b = static_cast<const uint8_t*>(second);
    for (size_t index = 0; index < count; ++index)
        if (a[index] != b[index]) return a[index] < b[index] ? -1 : 1;
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

void* memchr(const void* area, int value, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(area);
    for (size_t index = 0; index < count; ++index)
        if (bytes[index] == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(bytes + index);
    return nullptr;
}

// --- 64-bit division, which a 386 has no instruction for -----------------
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    if (divisor == 0) {
        // As the processor's own division does: the divide-error trap.
        volatile uint32_t zero = 0;
        asm volatile("divl %0" : : "r"(zero), "a"(0u), "d"(0u));
    }
    uint64_t quotient = 0;
    uint64_t rest = 0;
    if ((divisor >> 32) == 0) {
        // Two steps of the processor's own division: the high half, then
        // its remainder and the low half (which cannot overflow, as the
        // remainder is below the divisor).
        const auto by = static_cast<uint32_t>(divisor);
        const auto high = static_cast<uint32_t>(dividend >> 32);
        const auto low = static_cast<uint32_t>(dividend);
        uint32_t lowQuotient = 0;
        uint32_t remainder32 = 0;
        asm("divl %[by]" : "=a"(lowQuotient), "=d"(remainder32) : "a"(low), "d"(high % by), [by] "rm"(by));
        quotient = static_cast<uint64_t>(high / by) << 32 | lowQuotient;
        rest = remainder32;
    } else {
        for (int bit = 63; bit >= 0; --bit) {
            rest = (rest << 1) | ((dividend >> bit) & 1u);
            if (rest >= divisor) {
                rest -= divisor;
                quotient |= uint64_t{1} << bit;
            }
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) { return __udivmoddi4(dividend, divisor, nullptr); }

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest = 0;
    (void)__udivmoddi4(dividend, divisor, &rest);
    return rest;
}

namespace {
uint64_t magnitude(int64_t value) { return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : value; }
}  // namespace

int64_t __divdi3(int64_t dividend, int64_t divisor) {
    const uint64_t quotient = __udivmoddi4(magnitude(dividend), magnitude(divisor), nullptr);
    return (dividend < 0) != (divisor < 0) ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    uint64_t rest = 0;
    (void)__udivmoddi4(magnitude(dividend), magnitude(divisor), &rest);
    return dividend < 0 ? -static_cast<int64_t>(rest) : static_cast<int64_t>(rest);
}

// --- Static objects -----------------------------------------------------------
// Their destructors never run: the process ends through DOS, and what must
// be put back the ending puts back itself.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() { rovan::platform::dos::emergencyExit(); }

extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

}  // extern "C"

namespace rovan::platform::dos {

void runStaticConstructors() {
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)();
}

}  // namespace rovan::platform::dos

// --- The heap -------------------------------------------------------------------
// The part of the data segment between the variables and the stack, which
// DOS gave the program with its image. A block is a 4-byte size (header
// included) before the caller's bytes; the free blocks are a list in
// address order, taken first fit and merged with their neighbours when
// given back, so that the many short texts of a long dump reuse the same
// few bytes.
extern "C" char __heap_start[];
extern "C" char __stack_top[];

namespace {

// The program's deepest calls take well under this.
constexpr uint32_t stackBytes = 6 * 1024;

struct FreeBlock {
    uint32_t size;
    FreeBlock* next;
};

FreeBlock* freeList = nullptr;
bool heapReady = false;
std::new_handler currentNewHandler = nullptr;

void prepareHeap() {
    heapReady = true;
    auto start = (reinterpret_cast<uint32_t>(__heap_start) + 7u) & ~7u;
    const uint32_t end = reinterpret_cast<uint32_t>(__stack_top) - stackBytes;
    if (end <= start + sizeof(FreeBlock)) return;
    freeList = reinterpret_cast<FreeBlock*>(start);
    freeList->size = end - start;
    freeList->next = nullptr;
}

void* takeBlock(size_t wanted) {
    if (!heapReady) prepareHeap();
    const uint32_t size = (static_cast<uint32_t>(wanted) + 4u + 7u) & ~7u;
    if (size < wanted) return nullptr;
    for (FreeBlock** link = &freeList; *link != nullptr; link = &(*link)->next) {
        FreeBlock* block = *link;
        if (block->size < size) continue;
        if (block->size - size >= sizeof(FreeBlock) + 4) {
            auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + size);
            rest->size = block->size - size;
            rest->next = block->next;
            *link = rest;
            block->size = size;
        } else {
            *link = block->next;
        }
        return reinterpret_cast<char*>(block) + 4;
    }
    return nullptr;
}

void giveBack(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = reinterpret_cast<FreeBlock*>(static_cast<char*>(pointer) - 4);
    FreeBlock** link = &freeList;
    FreeBlock* before = nullptr;
    while (*link != nullptr && *link < block) {
        before = *link;
        link = &(*link)->next;
    }
    block->next = *link;
    *link = block;
    if (block->next != nullptr && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(block->next)) {
        block->size += block->next->size;
        block->next = block->next->next;
    }
    if (before != nullptr && reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
        before->size += block->size;
        before->next = block->next;
    }
}

void* allocate(size_t size) {
    if (size == 0) size = 1;
    while (true) {
        if (void* block = takeBlock(size)) return block;
        if (currentNewHandler == nullptr) rovan::platform::dos::emergencyExit();
        currentNewHandler();
    }
}

}  // namespace

namespace std {

new_handler set_new_handler(new_handler handler) noexcept {
    const new_handler earlier = currentNewHandler;
    currentNewHandler = handler;
    return earlier;
}

new_handler get_new_handler() noexcept { return currentNewHandler; }

// The library's failure paths, which a program built without exceptions
// calls where it would throw.
[[noreturn]] void __throw_bad_alloc() { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_bad_array_new_length() { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_length_error(const char*) { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_logic_error(const char*) { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_out_of_range(const char*) { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_invalid_argument(const char*) { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_bad_function_call() { rovan::platform::dos::emergencyExit(); }
[[noreturn]] void __throw_bad_optional_access() { rovan::platform::dos::emergencyExit(); }

}  // namespace std

extern "C" void abort() { rovan::platform::dos::emergencyExit(); }
// A failed assertion ends the run as abort does: the screen and the
// system's settings put back, nothing more said.
extern "C" [[noreturn]] void __assert_fail(const char*, const char*, unsigned int, const char*) {
    rovan::platform::dos::emergencyExit();
}

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return takeBlock(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return takeBlock(size == 0 ? 1 : size); }
void operator delete(void* pointer) noexcept { giveBack(pointer); }
void operator delete[](void* pointer) noexcept { giveBack(pointer); }
void operator delete(void* pointer, size_t) noexcept { giveBack(pointer); }
void operator delete[](void* pointer, size_t) noexcept { giveBack(pointer); }

// --- 64-bit shifts, which code built for size calls rather than inlines ---
extern "C" {

uint64_t __ashldi3(uint64_t value, int count) {
    const auto low = static_cast<uint32_t>(value);
    const auto high = static_cast<uint32_t>(value >> 32);
    if (count == 0) return value;
    if (count >= 32) return static_cast<uint64_t>(low << (count - 32)) << 32;
    return static_cast<uint64_t>(high << count | low >> (32 - count)) << 32 | static_cast<uint32_t>(low << count);
}

uint64_t __lshrdi3(uint64_t value, int count) {
    const auto low = static_cast<uint32_t>(value);
    const auto high = static_cast<uint32_t>(value >> 32);
    if (count == 0) return value;
    if (count >= 32) return high >> (count - 32);
    return static_cast<uint64_t>(high >> count) << 32 | (low >> count | high << (32 - count));
}

int64_t __ashrdi3(int64_t value, int count) {
    const auto low = static_cast<uint32_t>(value);
    const auto high = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
    if (count == 0) return value;
    if (count >= 32) {
        const int32_t shifted = high >> (count - 32);
        return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high >> 31)) << 32 |
                                    static_cast<uint32_t>(shifted));
    }
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high >> count)) << 32 |
                                (low >> count | static_cast<uint32_t>(high) << (32 - count)));
}

}  // extern "C"
