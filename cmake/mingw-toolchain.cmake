# Cross-builds ROVAN for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threads flavour, which the C++ library's threads need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROVAN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROVAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROVAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ROVAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ROVAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host folder of platform/ that the program is built from.
set(ROVAN_HOST windows CACHE STRING "The host folder of platform/")
