# The distribution's hardening, as Debian builds its own packages: checked
# buffer functions, stack protection, a position-independent program whose
# relocations are read-only once it has started, and on arm64 signed return
# addresses. The Windows build gets the linker's nearest forms: a
# relocatable image (ASLR, 64-bit addresses too) that runs with data pages
# not executable. The sanitizer build keeps its own flags: the checked
# functions and the sanitizers' interceptors get in each other's way.
#
# Only what the program then carries is asked for. Control-flow marking
# (-fcf-protection on amd64, branch targets on arm64) is not: the linker
# marks a program only when every object in it is marked, and the C
# library's start files (Scrt1.o, crti.o, crtn.o) are not, so the marking
# would be dropped and the checks never switched on. What is asked is
# listed in hardening.txt in the build folder, one name a line, for CI to
# find each in the program (.ci/hardening).
include(CheckCXXCompilerFlag)
set(ROVAN_HARDENING_LIST ${CMAKE_BINARY_DIR}/hardening.txt)
file(REMOVE ${ROVAN_HARDENING_LIST})

if(WIN32)
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  return()
endif()
if(ROVAN_SANITIZE)
  return()
endif()

# Level 3 checks buffers whose size is known only at run time too, which
# is how the program passes its buffers. The checked functions need the
# optimiser: a Debug build would only warn (an error here) that they do
# nothing.
add_compile_options(-U_FORTIFY_SOURCE "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>")
set(asked)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND asked fortify)
endif()

# A flag that the compiler takes but ignores for the target (stack clash
# protection on macOS) would fail the build under -Werror: tried so too.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-protector-strong -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "ROVAN_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
if(ROVAN_HAS_fstack_protector_strong)
  list(APPEND asked stack-protector)
endif()
# Return addresses signed, in instructions that older processors take as
# no-ops; unlike branch-target marking it needs nothing of the other objects.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  check_cxx_compiler_flag(-mbranch-protection=pac-ret ROVAN_HAS_RETURN_SIGNING)
  if(ROVAN_HAS_RETURN_SIGNING)
    add_compile_options(-mbranch-protection=pac-ret)
    list(APPEND asked pac-ret)
  endif()
endif()

unset(CMAKE_REQUIRED_FLAGS)

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(APPEND asked pie)
# macOS's linker binds every symbol at start and keeps its pointers
# read-only on its own; ELF needs asking.
if(NOT APPLE)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  list(APPEND asked relro bind-now)
  list(JOIN asked "\n" askedLines)
  file(WRITE ${ROVAN_HARDENING_LIST} "${askedLines}\n")
endif()
