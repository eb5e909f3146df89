# The helpers of the DOS tests (tests/dos/), small .COM programs built by
# the same toolchain: SCRDUMP writes the text screen to a file, KEYS types
# keys now, LATEKEY types one while the next program waits for it, STATE
# notes what a run may have left changed, BRKSET sets break checking,
# TICKWAIT waits a few clock ticks, VMODE sets the video mode.
set(ROVAN_DOS_HELPERS scrdump keys latekey state brkset tickwait vmode)
set(ROVAN_DOS_HELPER_SCRIPT ${CMAKE_SOURCE_DIR}/tests/dos/com.ld)
foreach(helper IN LISTS ROVAN_DOS_HELPERS)
  add_executable(dos_${helper} ${CMAKE_SOURCE_DIR}/tests/dos/${helper}.S)
  target_include_directories(dos_${helper} PRIVATE ${CMAKE_SOURCE_DIR}/tests/dos)
  target_link_options(dos_${helper} PRIVATE -Wl,-T,${ROVAN_DOS_HELPER_SCRIPT})
  set_target_properties(dos_${helper} PROPERTIES LINK_DEPENDS ${ROVAN_DOS_HELPER_SCRIPT} SUFFIX .elf
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helpers)
  string(TOUPPER ${helper} helperName)
  add_custom_command(TARGET dos_${helper} POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:dos_${helper}>
                             ${CMAKE_BINARY_DIR}/helpers/${helperName}.COM
                     VERBATIM)
endforeach()
