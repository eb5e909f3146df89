# The DOS program, build-dos/ROVAN.EXE, included by the top CMakeLists.txt
# when the toolchain (cmake/dos-toolchain.cmake) builds for DOS: the same
# layers as every host, with platform/dos/ for the platform, linked by
# platform/dos/rovan.ld and copied out of the ELF file as the bare MZ image.
enable_language(ASM)
file(GLOB ROVAN_DOS_ENTRIES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dos/*.S)
list(APPEND ROVAN_PLATFORM_SOURCES ${ROVAN_DOS_ENTRIES})
# DOS resolves DOS names itself: the program links no finding of host names.
set(ROVAN_HOST_NAMES OFF)
# The memory functions must not be turned back into calls of themselves.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/dos/support.cpp PROPERTIES COMPILE_OPTIONS -ffreestanding)

# Once the program's target is there (the end of the top CMakeLists.txt):
# its linker script, its map, and the image.
function(rovan_dos_image)
  set(script ${CMAKE_SOURCE_DIR}/platform/dos/rovan.ld)
  target_link_options(rovan PRIVATE -Wl,-T,${script} -Wl,-Map,${CMAKE_BINARY_DIR}/rovan.map)
  set_target_properties(rovan PROPERTIES LINK_DEPENDS ${script} SUFFIX .elf)
  add_custom_command(TARGET rovan POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:rovan> ${CMAKE_BINARY_DIR}/ROVAN.EXE
                     VERBATIM)
endfunction()
cmake_language(DEFER CALL rovan_dos_image)
