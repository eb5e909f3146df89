# Builds ROVAN for DOS: 16-bit real-mode code for a 386 or later with
# Debian's clang and lld, linked with no C library (platform/dos/ supplies
# what the program takes from one) into an MZ program that needs no
# relocation. The C++ library is used for its headers alone, those of the
# 32-bit x86 library (lib32stdc++-12-dev, libc6-dev-i386).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
# The host folder of platform/ that the program is built from.
set(ROVAN_HOST dos CACHE STRING "The host folder of platform/")
# No C or C++ library is linked: the host folder supplies what the program
# takes of one, and the distribution's hardening has nothing to work with.
set(ROVAN_FREESTANDING ON CACHE BOOL "The program links no C or C++ library")

find_program(ROVAN_DOS_CLANG NAMES clang-14 clang REQUIRED)
find_program(ROVAN_DOS_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(ROVAN_DOS_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy objcopy REQUIRED)
set(CMAKE_C_COMPILER ${ROVAN_DOS_CLANG})
set(CMAKE_CXX_COMPILER ${ROVAN_DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${ROVAN_DOS_CLANG})
set(CMAKE_OBJCOPY ${ROVAN_DOS_OBJCOPY} CACHE FILEPATH "" FORCE)
# No C library to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ROVAN_DOS_TARGET "--target=i386-linux-gnu -m16 -march=i386")
# Smaller code, which must fit one 64 KB segment (rovan.ld checks): arguments
# in registers (the entries of start.S call so too), the stack kept at the
# 4-byte alignment that a 386 needs rather than 16, no frame pointer, and
# repeated instruction runs made into shared pieces.
set(ROVAN_DOS_ABI "-mregparm=3 -mstack-alignment=4 -fomit-frame-pointer -mllvm -enable-machine-outliner")
# The 32-bit headers of the C and C++ libraries. The program does only
# integer arithmetic, so it runs without a coprocessor (the DOS tests check
# that the program holds no x87 instruction).
set(ROVAN_DOS_FLAGS "${ROVAN_DOS_TARGET} ${ROVAN_DOS_ABI} -fno-pic -fno-stack-protector -ffunction-sections -fdata-sections \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-isystem /usr/include/x86_64-linux-gnu/c++/12/32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_C_FLAGS_INIT "${ROVAN_DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ROVAN_DOS_FLAGS} -fno-exceptions -fno-rtti -flto")
set(CMAKE_ASM_FLAGS_INIT "${ROVAN_DOS_TARGET}")
# -W: the compiler's own options (the outliner's) reach the link too, which takes none.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto -fuse-ld=lld -nostdlib -static -Wl,--lto-O2 -Wl,-mllvm,-enable-machine-outliner -Wl,--gc-sections -Wl,--no-check-sections -Wno-unused-command-line-argument")
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "" FORCE)
