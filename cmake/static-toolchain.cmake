# Builds ROVAN as one static program for any Linux of its processor, against
# musl with zig's C++ toolchain (clang, libc++ and musl, all inside zig):
#
#   cmake -S . -B build-static-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/static-toolchain.cmake \
#         -DROVAN_STATIC_ARCH=x86_64 -DROVAN_ZIG=/path/to/zig
#
# (make static does that for x86_64 and aarch64). ROVAN_STATIC_ARCH is
# x86_64 or aarch64; ROVAN_ZIG the zig program. The program is a
# position-independent static program (static-pie): it needs no library, not
# even the C library, and no loader. The tests are built by the same
# toolchain, GoogleTest from Debian's sources (package googletest); those of
# another processor than this machine's run under qemu-user, which runs a
# static program without its loader or libraries.
set(ROVAN_STATIC_ARCH "" CACHE STRING "The processor to build the static program for: x86_64 or aarch64")
set(ROVAN_ZIG zig CACHE FILEPATH "The zig program")
# CMake's trial compiles read this file again, in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROVAN_STATIC_ARCH ROVAN_ZIG)
if(NOT ROVAN_STATIC_ARCH MATCHES "^(x86_64|aarch64)$")
  message(FATAL_ERROR "ROVAN_STATIC_ARCH is \"${ROVAN_STATIC_ARCH}\": give x86_64 or aarch64")
endif()
set(ROVAN_STATIC ON)
set(ROVAN_ZIG_TARGET ${ROVAN_STATIC_ARCH}-linux-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ROVAN_STATIC_ARCH})

set(CMAKE_C_COMPILER ${ROVAN_ZIG} cc -target ${ROVAN_ZIG_TARGET})
set(CMAKE_CXX_COMPILER ${ROVAN_ZIG} c++ -target ${ROVAN_ZIG_TARGET})
set(CMAKE_AR ${ROVAN_ZIG} CACHE FILEPATH "")
set(CMAKE_RANLIB ${ROVAN_ZIG} CACHE FILEPATH "")
foreach(language C CXX)
  set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${language}_ARCHIVE_FINISH "<CMAKE_AR> ranlib <TARGET>")
endforeach()

# zig builds its C and C++ libraries for the target the first time a link
# needs them, once for each optimisation and position-independence the
# link asks for: every link here, CMake's first one that identifies the
# compiler too, optimises and is position-independent, and the trial builds
# only compile, so that the libraries are built once for each processor.
set(CMAKE_C_FLAGS_INIT "-O2 -fPIE")
set(CMAKE_CXX_FLAGS_INIT "-O2 -fPIE")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Nothing of the machine's own: zig brings every header and library.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs of this machine's processor run here as they are; the
# others' under qemu.
cmake_host_system_information(RESULT ROVAN_HOST_PROCESSOR QUERY OS_PLATFORM)
if(NOT ROVAN_STATIC_ARCH STREQUAL ROVAN_HOST_PROCESSOR)
  find_program(ROVAN_QEMU_PATH qemu-${ROVAN_STATIC_ARCH})
  if(ROVAN_QEMU_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ROVAN_QEMU_PATH})
  endif()
endif()

# The host folder of platform/ that the program is built from.
set(ROVAN_HOST posix CACHE STRING "The host folder of platform/")
