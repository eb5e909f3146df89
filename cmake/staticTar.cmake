# The static program's tarball, built by `make static-tar` (the target
# rovan_static_tar): rovan-<version>-linux-<processor>.tar.gz holding one
# folder of the same name with the program, its manual page, README.md and
# LICENSE, for any Linux of that processor. The program in it is stripped of
# its symbols and line tables (zig objcopy --strip-all, the toolchain's own):
# stripping moves no code, so a report's address still names the line in
# the build folder's rovan. cmake/packTarball.cmake packs it: the same
# sources give the same tarball, its files root's whoever builds it.
set(ROVAN_STATIC_NAME rovan-${PROJECT_VERSION}-linux-${ROVAN_STATIC_ARCH})
set(ROVAN_STATIC_TAR ${CMAKE_BINARY_DIR}/${ROVAN_STATIC_NAME}.tar.gz)
set(ROVAN_STATIC_FOLDER ${CMAKE_BINARY_DIR}/tar/${ROVAN_STATIC_NAME})
add_custom_command(
  OUTPUT ${ROVAN_STATIC_TAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/tar
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ROVAN_STATIC_FOLDER}
  COMMAND ${ROVAN_ZIG} objcopy --strip-all $<TARGET_FILE:rovan> ${ROVAN_STATIC_FOLDER}/rovan
  # zig objcopy writes a file that does not execute.
  COMMAND chmod 755 ${ROVAN_STATIC_FOLDER}/rovan
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/rovan.1 ${CMAKE_SOURCE_DIR}/README.md
          ${CMAKE_SOURCE_DIR}/LICENSE ${ROVAN_STATIC_FOLDER}
  COMMAND ${CMAKE_COMMAND} -D FOLDER=${ROVAN_STATIC_FOLDER} -D TARBALL=${ROVAN_STATIC_TAR}
          -P ${CMAKE_SOURCE_DIR}/cmake/packTarball.cmake
  DEPENDS rovan ${CMAKE_SOURCE_DIR}/cmake/packTarball.cmake ${CMAKE_SOURCE_DIR}/rovan.1 ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${ROVAN_STATIC_TAR}"
  VERBATIM)
add_custom_target(rovan_static_tar DEPENDS ${ROVAN_STATIC_TAR})
