# make install and make uninstall:
#
#   cmake -D BUILD=<build folder> -D PREFIX=<prefix> [-D UNINSTALL=ON] -P cmake/install.cmake
#
# with DESTDIR, if any, in the environment. The install strips the program
# (the build keeps its line tables for addr2line) and records in the build
# folder, for its destination $DESTDIR$PREFIX, every file it wrote and every
# folder it had to make. The uninstall removes exactly those: the files, then
# the folders that are empty once they are gone. Folders that were there
# before, /usr/local/bin say, stay whatever happens.
cmake_minimum_required(VERSION 3.20)
if(NOT BUILD OR NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "usage: cmake -D BUILD=<build folder> -D PREFIX=<absolute prefix> [-D UNINSTALL=ON] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(destination "$ENV{DESTDIR}${PREFIX}")
# One record for each destination, named by a digest of it.
string(MD5 key "${destination}")
set(record "${BUILD}/installs/${key}.txt")
set(paths)
if(EXISTS "${record}")
  file(STRINGS "${record}" paths)
endif()

if(UNINSTALL)
  if(NOT paths)
    # Nothing to undo is no failure: a second uninstall, or one before any
    # install, leaves things as they are and says so.
    message("make uninstall: no make install into ${destination} is recorded in ${BUILD}; nothing removed")
    return()
  endif()
  # rm and rmdir rather than file(REMOVE), which says nothing when it
  # cannot remove a file: what one of them could not remove (a root install
  # removed by a user, say) fails the uninstall, its record kept for another
  # try. A file that is gone already is no failure.
  set(left)
  foreach(path IN LISTS paths)
    if(NOT IS_DIRECTORY "${path}")
      message(STATUS "Removing: ${path}")
      execute_process(COMMAND rm -f -- "${path}" RESULT_VARIABLE failed)
      if(failed)
        list(APPEND left "${path}")
      endif()
    endif()
  endforeach()
  # A folder sorts after the folders that hold it: the deepest go first.
  list(SORT paths ORDER DESCENDING)
  foreach(folder IN LISTS paths)
    file(GLOB inside "${folder}/*")
    if(IS_DIRECTORY "${folder}" AND NOT inside)
      message(STATUS "Removing: ${folder}/")
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed)
      if(failed)
        list(APPEND left "${folder}/")
      endif()
    endif()
  endforeach()
  if(left)
    list(JOIN left "\n  " leftLines)
    message(FATAL_ERROR "make uninstall could not remove (no permission? an install as root is removed as root, "
      "with sudo make uninstall):\n  ${leftLines}")
  endif()
  file(REMOVE "${record}")
  return()
endif()

# The folders that the install writes into (the configure lists them), and
# which of them, or of those above them, it will have to make.
file(STRINGS "${BUILD}/install-folders.txt" targets)
foreach(folder IN LISTS targets)
  set(folder "${destination}/${folder}")
  while(NOT EXISTS "${folder}")
    list(APPEND paths "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" --strip RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make install into ${destination} failed")
endif()
# CMake's own list of what it installed names the files without DESTDIR.
# Files recorded by an earlier install into the same place stay recorded.
file(STRINGS "${BUILD}/install_manifest.txt" installed)
list(TRANSFORM installed PREPEND "$ENV{DESTDIR}")
list(APPEND paths ${installed})
list(REMOVE_DUPLICATES paths)
list(JOIN paths "\n" text)
file(WRITE "${record}" "${text}\n")

# An install as root (sudo make install) into a build folder that another
# user owns leaves that user's folder as it found it: what root wrote there,
# the build's own files and these records, goes back to the folder's owner,
# so that the user's make clean can remove it.
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND stat -c %u:%g "${BUILD}" OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(user STREQUAL "0" AND owner MATCHES "^[0-9]+:[0-9]+$" AND NOT owner STREQUAL "0:0")
  execute_process(COMMAND find "${BUILD}" -uid 0 -exec chown -h "${owner}" {} +
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "make install could not give ${BUILD}'s files back to its owner (${owner})")
  endif()
endif()
