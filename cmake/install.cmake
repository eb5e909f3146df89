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

if(NOT BUILD OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -D BUILD=<build folder> -D PREFIX=<prefix> [-D UNINSTALL=ON] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "PREFIX must be an absolute path, not ${PREFIX}")
endif()
set(destination "$ENV{DESTDIR}${PREFIX}")
string(MD5 destinationKey "${destination}")
set(record "${BUILD}/installs/${destinationKey}.txt")

if(UNINSTALL)
  if(NOT EXISTS "${record}")
    # Nothing to undo is no failure: a second uninstall, or one before any
    # install, leaves things as they are and says so.
    message("make uninstall: no make install into ${destination} is recorded in ${BUILD}; nothing removed")
    return()
  endif()
  file(STRINGS "${record}" entries)
  set(folders)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^file (.*)$")
      message(STATUS "Removing: ${CMAKE_MATCH_1}")
      file(REMOVE "${CMAKE_MATCH_1}")
    elseif(entry MATCHES "^folder (.*)$")
      list(APPEND folders "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # The record lists the folders from the outermost in: remove the deepest first.
  list(REVERSE folders)
  foreach(folder IN LISTS folders)
    file(GLOB left "${folder}/*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
      message(STATUS "Removing: ${folder}/")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endforeach()
  file(REMOVE "${record}")
  return()
endif()

# A trial install into the build folder shows where the files will go, so
# that the folders still missing at the destination are known before the
# real install makes them.
set(trial "${BUILD}/install-trial")
file(REMOVE_RECURSE "${trial}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${trial}" ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
  OUTPUT_QUIET
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The trial install into ${trial} failed")
endif()
file(GLOB_RECURSE trialFiles LIST_DIRECTORIES false RELATIVE "${trial}" "${trial}/*")
file(REMOVE_RECURSE "${trial}")

set(missingFolders)
foreach(file IN LISTS trialFiles)
  get_filename_component(folder "$ENV{DESTDIR}/${file}" DIRECTORY)
  set(chain)
  while(NOT EXISTS "${folder}")
    list(PREPEND chain "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  list(APPEND missingFolders ${chain})
endforeach()
list(REMOVE_DUPLICATES missingFolders)

execute_process(
  COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" --strip
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make install into ${destination} failed")
endif()

# Files already recorded by an earlier install into the same place stay in
# the record, so that one uninstall removes what several installs wrote.
set(lines)
if(EXISTS "${record}")
  file(STRINGS "${record}" lines)
endif()
# CMake's own list of what it installed names the files without DESTDIR.
file(STRINGS "${BUILD}/install_manifest.txt" installed)
foreach(file IN LISTS installed)
  list(APPEND lines "file $ENV{DESTDIR}${file}")
endforeach()
foreach(folder IN LISTS missingFolders)
  list(APPEND lines "folder ${folder}")
endforeach()
list(REMOVE_DUPLICATES lines)
list(JOIN lines "\n" text)
file(WRITE "${record}" "${text}\n")
