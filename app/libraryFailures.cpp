// The C++ library's failure paths, for the program built without
// exceptions (the glibc build; see CMakeLists.txt). Nothing in the program
// throws or catches: what the library would throw is a fault of the program
// itself (a string or vector past its largest size, an empty optional or
// function called), and it ends the run at once, as an uncaught exception
// would have. With these, and with operator new below, the archive's
// exception machinery (the unwinder, the demangler, the emergency pool that
// it allocates before main) stays out of the program, and with it the C
// library functions that only it calls, each bound at every start.
//
// Storage that runs out never comes here: operator new calls the run's
// new_handler, which reports "Out of memory" and does not return
// (runtime/lifecycle.cpp). Only outside the run, with no handler set, does
// a failed allocation end the program as the library's own would.
#include <cstdlib>
#include <new>

namespace std {

[[noreturn]] void __throw_bad_alloc() { std::abort(); }
[[noreturn]] void __throw_bad_array_new_length() { std::abort(); }
[[noreturn]] void __throw_bad_cast() { std::abort(); }
[[noreturn]] void __throw_bad_function_call() { std::abort(); }
[[noreturn]] void __throw_bad_optional_access() { std::abort(); }
[[noreturn]] void __throw_bad_variant_access(const char*) { std::abort(); }
[[noreturn]] void __throw_bad_variant_access(bool) { std::abort(); }
[[noreturn]] void __throw_domain_error(const char*) { std::abort(); }
[[noreturn]] void __throw_invalid_argument(const char*) { std::abort(); }
[[noreturn]] void __throw_length_error(const char*) { std::abort(); }
[[noreturn]] void __throw_logic_error(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
[[noreturn]] void __throw_overflow_error(const char*) { std::abort(); }
[[noreturn]] void __throw_range_error(const char*) { std::abort(); }
[[noreturn]] void __throw_runtime_error(const char*) { std::abort(); }
[[noreturn]] void __throw_system_error(int) { std::abort(); }
[[noreturn]] void __throw_underflow_error(const char*) { std::abort(); }

}  // namespace std

// A pure or deleted virtual function called: a fault of the program.
extern "C" [[noreturn]] void __cxa_pure_virtual() { std::abort(); }
extern "C" [[noreturn]] void __cxa_deleted_virtual() { std::abort(); }

// The library's own operator new throws bad_alloc when no handler is set,
// which would bring the exception machinery back in.
void* operator new(std::size_t size) {
    if (size == 0) size = 1;
    while (true) {
        if (void* storage = std::malloc(size)) return storage;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::abort();
        handler();
    }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size == 0) size = 1;
    while (true) {
        if (void* storage = std::malloc(size)) return storage;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return ::operator new(size, nothrow);
}
void operator delete(void* storage) noexcept { std::free(storage); }
void operator delete[](void* storage) noexcept { std::free(storage); }
void operator delete(void* storage, std::size_t) noexcept { std::free(storage); }
void operator delete[](void* storage, std::size_t) noexcept { std::free(storage); }
