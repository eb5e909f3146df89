// On a 32-bit processor the program is built with 64-bit file offsets, but
// the C++ library linked into it was not: its own objects (the random
// device, which opens /dev/urandom) call the 32-bit open. The link sends
// those calls here (-Wl,--wrap=open, set by the build for such processors),
// so that every open of the program takes files of any size.
#if !defined(_WIN32) && __SIZEOF_POINTER__ == 4

#include <fcntl.h>

#include <cstdarg>

extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return open64(path, flags, mode);
}

#endif
