# Packs a folder into a gzipped tarball that the same files always make
# alike, whoever packs them:
#
#   cmake -D FOLDER=<folder> -D TARBALL=<file.tar.gz> -P cmake/packTarball.cmake
#
# The tarball holds FOLDER's files under FOLDER's name, in the order of their
# names, with one fixed time rather than the build's, and root as their
# owner (uid and gid 0): a root that unpacks it gets root's files, not those
# of some user of the build machine. GNU tar, whose owner settings CMake's
# own tar lacks; gzip -n, so that no time goes into the compressed header.
cmake_minimum_required(VERSION 3.20)
if(NOT IS_DIRECTORY "${FOLDER}" OR NOT TARBALL)
  message(FATAL_ERROR "usage: cmake -D FOLDER=<folder> -D TARBALL=<file.tar.gz> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(parent "${FOLDER}" DIRECTORY)
get_filename_component(name "${FOLDER}" NAME)
file(GLOB files RELATIVE "${parent}" "${FOLDER}/*")
list(SORT files)
file(REMOVE "${TARBALL}")
execute_process(
  COMMAND tar -cf "${TARBALL}" "--use-compress-program=gzip -n" --format=gnu --mtime=2026-01-01
          --owner=0 --group=0 --numeric-owner --no-recursion ${files}
  WORKING_DIRECTORY "${parent}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packing ${TARBALL} failed")
endif()
