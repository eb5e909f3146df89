# Cross-builds ROVAN for macOS with zig's C++ toolchain (clang, libc++ and
# macOS's own headers and libraries, all inside zig):
#
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/macos-toolchain.cmake \
#         -DROVAN_MACOS_ARCH=arm64 -DROVAN_ZIG=/path/to/zig -DBUILD_TESTING=OFF
#
# (make macos does that for arm64 and x86_64). ROVAN_MACOS_ARCH is arm64
# (Apple silicon) or x86_64 (Intel); ROVAN_ZIG the zig program, zig from the
# PATH unless given. The program alone is built: its tests need a Mac to run.
set(ROVAN_MACOS_ARCH "" CACHE STRING "The macOS processor to build for: arm64 or x86_64")
set(ROVAN_ZIG zig CACHE FILEPATH "The zig program")
# CMake's trial compiles read this file again, in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROVAN_MACOS_ARCH ROVAN_ZIG)
if(ROVAN_MACOS_ARCH STREQUAL "arm64")
  set(ROVAN_ZIG_TARGET aarch64-macos)
elseif(ROVAN_MACOS_ARCH STREQUAL "x86_64")
  set(ROVAN_ZIG_TARGET x86_64-macos)
else()
  message(FATAL_ERROR "ROVAN_MACOS_ARCH is \"${ROVAN_MACOS_ARCH}\": give arm64 or x86_64")
endif()
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${ROVAN_MACOS_ARCH})
# CMake learns a compiler's pointer size from a trial link with -Wl,-v,
# which zig refuses; both processors are 64-bit.
set(CMAKE_SIZEOF_VOID_P 8)

set(CMAKE_C_COMPILER ${ROVAN_ZIG} cc -target ${ROVAN_ZIG_TARGET})
set(CMAKE_CXX_COMPILER ${ROVAN_ZIG} c++ -target ${ROVAN_ZIG_TARGET})
set(CMAKE_AR ${ROVAN_ZIG} CACHE FILEPATH "")
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_AR> ranlib <TARGET>")

# Nothing of the machine's own: zig brings every header and library.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host folder of platform/ that the program is built from.
set(ROVAN_HOST posix CACHE STRING "The host folder of platform/")
