# The DOS program, build-dos/ROVAN.EXE: the same app/, dumper/ and
# runtime/ sources as every host, with this folder's platform, linked by
# rovan.ld and copied out of the ELF file as the bare MZ image.
enable_language(ASM)
file(GLOB ROVAN_DOS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp
     ${CMAKE_SOURCE_DIR}/platform/dos/*.S)
file(GLOB ROVAN_RUNTIME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/*.cpp)
file(GLOB ROVAN_DUMPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dumper/*.cpp)

add_executable(rovan_dos ${CMAKE_SOURCE_DIR}/app/main.cpp ${ROVAN_RUNTIME_SOURCES} ${ROVAN_DUMPER_SOURCES}
               ${ROVAN_DOS_SOURCES})
target_include_directories(rovan_dos PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(rovan_dos PRIVATE ROVAN_HOST_DOS)
# The memory functions must not be turned back into calls of themselves.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/dos/support.cpp PROPERTIES COMPILE_OPTIONS -ffreestanding)
set(ROVAN_DOS_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/rovan.ld)
target_link_options(rovan_dos PRIVATE -Wl,-T,${ROVAN_DOS_SCRIPT} -Wl,-Map,${CMAKE_BINARY_DIR}/rovan.map)
set_target_properties(rovan_dos PROPERTIES LINK_DEPENDS ${ROVAN_DOS_SCRIPT} SUFFIX .elf
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_command(TARGET rovan_dos POST_BUILD
                   COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:rovan_dos> ${CMAKE_BINARY_DIR}/ROVAN.EXE
                   VERBATIM)

# The helpers of the tests in DOSBox, built by the same toolchain.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/dos/helpers.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/dos/helpers.cmake)
endif()
