# The whole-process tests of a cross build: the test driver runs under qemu
# (the emulator setting), but the programs it starts, rovan and the test
# tools, are started as programs of this machine would be. Each gets a
# launcher of this machine (launcher.c) in tests/emulated/ that runs it under
# qemu; the tests are pointed at the launchers, and at the preloaded library
# beside them.
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 ROVAN_QEMU_PROGRAM)
find_program(ROVAN_HOST_CC NAMES cc gcc NO_CMAKE_FIND_ROOT_PATH)
if(NOT ROVAN_HOST_CC)
  message(FATAL_ERROR "the whole-process tests of a cross build need this machine's C compiler (cc)")
endif()
# The stand-in for the terminal session query that qemu does not carry
# through (sessionShim.c), preloaded into every guest the tests run.
add_library(rovan_session_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/sessionShim.c)
set_target_properties(rovan_session_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
set(shim $<TARGET_FILE:rovan_session_shim>)
set_property(TARGET rovan_unit_tests rovan_app_tests PROPERTY CROSSCOMPILING_EMULATOR
  ${CMAKE_CROSSCOMPILING_EMULATOR} -E LD_PRELOAD=${shim})
add_dependencies(rovan_unit_tests rovan_session_shim)

set(emulated ${CMAKE_BINARY_DIR}/tests/emulated)
file(MAKE_DIRECTORY ${emulated}/qemu)

set(launchers)
foreach(program rovan ${ROVAN_TEST_TOOLS})
  get_filename_component(name ${program} NAME_WE)
  if(name STREQUAL "rovan")
    set(guest $<TARGET_FILE:rovan>)
  else()
    set(guest $<TARGET_FILE:${name}>)
  endif()
  file(CREATE_LINK ${ROVAN_QEMU_PROGRAM} ${emulated}/qemu/${name} SYMBOLIC)
  add_custom_command(OUTPUT ${emulated}/${name}
    COMMAND ${ROVAN_HOST_CC} -static -O2 -Wall -Wextra -Werror
            -DQEMU_LINK="${emulated}/qemu/${name}" -DGUEST_ROOT="${ROVAN_CROSS_ROOT}"
            -DGUEST_PROGRAM="${guest}" -DGUEST_PRELOAD="${shim}"
            -o ${emulated}/${name} ${CMAKE_CURRENT_LIST_DIR}/launcher.c
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/launcher.c rovan_session_shim
    COMMENT "Launcher of ${name} under ${ROVAN_QEMU_PROGRAM}"
    VERBATIM)
  list(APPEND launchers ${emulated}/${name})
endforeach()
file(CREATE_LINK ../libbadSector.so ${emulated}/libbadSector.so SYMBOLIC)
add_custom_target(rovan_launchers DEPENDS ${launchers})
add_dependencies(rovan_app_tests rovan_launchers)

set(ROVAN_APP_BINARY ${emulated}/rovan)
set(ROVAN_APP_TOOLS_DIR ${emulated})
