# Cross-builds ROVAN for a Linux machine of another processor with Debian's
# cross compilers, for the small ARM boards many bulletin boards run on:
#
#   cmake -S . -B build-arm64 -DROVAN_ARCH=arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross-toolchain.cmake
#
# (make ARCH=arm64 does that, with the benchmarks left out). ROVAN_ARCH is
# the Debian name of the processor: arm64 (g++-aarch64-linux-gnu) or armhf
# (g++-arm-linux-gnueabihf).
# The tests run under qemu-user, which starts the cross compiler's own
# dynamic loader with its libraries. (qemu's -L would do it too, but it makes
# the guest see that folder in place of the root directory wherever a name
# exists in both: a listing of / shows the cross libraries' folders, and the
# program's own search of / for a name finds nothing.)
set(ROVAN_ARCH "" CACHE STRING "The Debian architecture to build for: arm64 or armhf")
# CMake's trial compiles read this file again, in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROVAN_ARCH)
if(ROVAN_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(ROVAN_CROSS_TRIPLET aarch64-linux-gnu)
  set(ROVAN_QEMU qemu-aarch64)
  set(ROVAN_GUEST_LOADER ld-linux-aarch64.so.1)
elseif(ROVAN_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(ROVAN_CROSS_TRIPLET arm-linux-gnueabihf)
  set(ROVAN_QEMU qemu-arm)
  set(ROVAN_GUEST_LOADER ld-linux-armhf.so.3)
  # ARM instructions rather than the compiler's default Thumb: a Thumb
  # return address carries a flag in its lowest bit, and the report's
  # address, minus one, would then name the line after the failing call.
  set(CMAKE_C_FLAGS_INIT -marm)
  set(CMAKE_CXX_FLAGS_INIT -marm)
else()
  message(FATAL_ERROR "ROVAN_ARCH is \"${ROVAN_ARCH}\": give arm64 or armhf")
endif()
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ROVAN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ROVAN_CROSS_TRIPLET}-g++)
set(ROVAN_CROSS_ROOT /usr/${ROVAN_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${ROVAN_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ROVAN_QEMU_PATH ${ROVAN_QEMU})
if(ROVAN_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROVAN_QEMU_PATH} ${ROVAN_CROSS_ROOT}/lib/${ROVAN_GUEST_LOADER}
    --library-path ${ROVAN_CROSS_ROOT}/lib)
endif()

# The package is named for the machine it runs on (its dependencies:
# cmake/crossDepends.cmake).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ROVAN_ARCH})

# The host folder of platform/ that the program is built from.
set(ROVAN_HOST posix CACHE STRING "The host folder of platform/")
