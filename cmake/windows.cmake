# The Windows cross-build, included by the top CMakeLists.txt when the
# toolchain (cmake/mingw-toolchain.cmake) targets Windows.

# rovan.exe needs nothing but Windows' own DLLs: the C and C++ libraries and
# the threads library are linked in.
add_link_options(-static)

# Windows 7's API is the oldest this program uses.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)

# The tests run the cross-built programs under Wine, in a prefix of this
# build folder's own.
set(ROVAN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run ${ROVAN_WINE_PREFIX})


# The zip for Windows users: the program, its plain-text manual and the
# licence, with the line ends Windows' own editors expect.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "the MinGW-w64 strip was not found")
endif()
set(ROVAN_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/rovan-${PROJECT_VERSION}-win64.zip)
add_custom_command(
  OUTPUT ${ROVAN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/windows/rovan.txt
          -DTARGET=${CMAKE_BINARY_DIR}/zip/ROVAN.TXT -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/LICENSE
          -DTARGET=${CMAKE_BINARY_DIR}/zip/LICENSE.TXT -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:rovan> ${CMAKE_BINARY_DIR}/zip/rovan.exe
  # Without its line tables: stripping moves no code, so the reports'
  # addresses stay those of build-windows/rovan.exe.
  COMMAND ${CMAKE_STRIP} ${CMAKE_BINARY_DIR}/zip/rovan.exe
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ROVAN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${ROVAN_WINDOWS_ZIP} --format=zip rovan.exe ROVAN.TXT LICENSE.TXT
  DEPENDS rovan ${CMAKE_SOURCE_DIR}/windows/rovan.txt ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  COMMENT "Packing ${ROVAN_WINDOWS_ZIP}")
add_custom_target(rovan_windows_zip DEPENDS ${ROVAN_WINDOWS_ZIP})
