# The tests of a cross build under qemu-user (the emulator setting of
# cmake/linux-cross-toolchain.cmake). Included once the unit tests' target
# exists; rovan_emulated_launchers() is called once the whole-process tests'
# target does.
#
# qemu 7.2 does not carry the terminal session query through, so every guest
# program that a test runs gets a stand-in for it preloaded (sessionShim.c).
# A static guest (cmake/static-toolchain.cmake) takes no preloaded library:
# qemu runs it as it is, without a loader.
if(ROVAN_STATIC)
  set(ROVAN_GUEST_STATIC ON)
else()
  set(ROVAN_GUEST_STATIC OFF)
  add_library(rovan_session_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/sessionShim.c)
  set_target_properties(rovan_session_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(ROVAN_SESSION_SHIM $<TARGET_FILE:rovan_session_shim>)
  set_property(TARGET rovan_unit_tests PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_CROSSCOMPILING_EMULATOR} --preload ${ROVAN_SESSION_SHIM})
  add_dependencies(rovan_unit_tests rovan_session_shim)
endif()

# The whole-process test driver itself runs under qemu, but the programs it
# starts, rovan and the test tools, it starts as programs of this machine
# (the kernel here runs no other processor's programs by itself). Each gets
# a launcher of this machine (launcher.c) in tests/emulated/ that runs it
# under qemu; the tests are pointed at the launchers, and at the preloaded
# library beside them. Sets ROVAN_APP_BINARY and ROVAN_APP_TOOLS_DIR, and
# ROVAN_APP_TEST_PROPERTIES for what the tests' environment needs.
function(rovan_emulated_launchers)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 qemu)
  find_program(ROVAN_HOST_CC NAMES cc gcc NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ROVAN_HOST_CC)
    message(FATAL_ERROR "the whole-process tests of a cross build need this machine's C compiler (cc)")
  endif()
  set(emulated ${CMAKE_BINARY_DIR}/tests/emulated)
  file(MAKE_DIRECTORY ${emulated}/qemu)

  set(launchers)
  # addr2line, as the tests that read a reported address run it, takes the
  # launcher for the program: this one reads the program's own line tables
  # with the cross binutils.
  set(programCases)
  foreach(name rovan ${ARGN})
    string(APPEND programCases "        ${emulated}/${name}) word=$<TARGET_FILE:${name}> ;;\n")
  endforeach()
  if(ROVAN_GUEST_STATIC)
    find_program(ROVAN_GUEST_ADDR2LINE NAMES ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-addr2line llvm-addr2line)
    if(NOT ROVAN_GUEST_ADDR2LINE)
      message(FATAL_ERROR "the tests of a static ${CMAKE_SYSTEM_PROCESSOR} build read its line tables with "
        "${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-addr2line: apt-get install binutils-${CMAKE_SYSTEM_PROCESSOR}-linux-gnu")
    endif()
  else()
    set(ROVAN_GUEST_ADDR2LINE ${ROVAN_CROSS_TRIPLET}-addr2line)
  endif()
  file(GENERATE OUTPUT ${emulated}/bin/addr2line
    CONTENT "#!/bin/sh\n# addr2line of the programs behind the launchers in ${emulated}.\nfor word; do\n    shift\n    case $word in\n${programCases}    esac\n    set -- \"$@\" \"$word\"\ndone\nexec ${ROVAN_GUEST_ADDR2LINE} \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  foreach(name rovan ${ARGN})
    # A link to qemu named as the program: the process keeps that name.
    file(CREATE_LINK ${qemu} ${emulated}/qemu/${name} SYMBOLIC)
    if(ROVAN_GUEST_STATIC)
      set(guest -DGUEST_STATIC)
      set(guestDepends)
    else()
      set(guest -DGUEST_LOADER="${ROVAN_CROSS_ROOT}/lib/${ROVAN_GUEST_LOADER}"
                -DGUEST_LIBRARIES="${ROVAN_CROSS_ROOT}/lib" -DGUEST_PRELOAD="${ROVAN_SESSION_SHIM}")
      set(guestDepends rovan_session_shim)
    endif()
    add_custom_command(OUTPUT ${emulated}/${name}
      COMMAND ${ROVAN_HOST_CC} -static -O2 -Wall -Wextra -Werror
              -DQEMU_LINK="${emulated}/qemu/${name}" ${guest}
              -DGUEST_PROGRAM="$<TARGET_FILE:${name}>"
              -o ${emulated}/${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/launcher.c
      DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/launcher.c ${guestDepends}
      COMMENT "Launcher of ${name} under ${qemu}"
      VERBATIM)
    list(APPEND launchers ${emulated}/${name})
  endforeach()
  if(NOT ROVAN_GUEST_STATIC)
    file(CREATE_LINK ../libbadSector.so ${emulated}/libbadSector.so SYMBOLIC)
  endif()
  add_custom_target(rovan_launchers DEPENDS ${launchers})
  add_dependencies(rovan_app_tests rovan_launchers)

  set(ROVAN_APP_BINARY ${emulated}/rovan PARENT_SCOPE)
  set(ROVAN_APP_TOOLS_DIR ${emulated} PARENT_SCOPE)
  set(ROVAN_APP_TEST_PROPERTIES ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${emulated}/bin" PARENT_SCOPE)
endfunction()
