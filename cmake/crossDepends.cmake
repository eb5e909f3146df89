# Read by cpack (CPACK_PROJECT_CONFIG_FILE) for the package of a cross build.
# dpkg-shlibdeps works out a package's dependencies from the installed
# libraries of its architecture, which a machine with only the cross
# compilers does not have. The program needs the C library alone (the C++
# library is linked in), so the dependency is the C library from the newest
# symbol version the program asks for, as dpkg-shlibdeps gives it for the
# machine's own package.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_ROVAN_CROSS_OBJDUMP)
  return()
endif()
execute_process(COMMAND ${CPACK_ROVAN_CROSS_OBJDUMP} -p -T ${CPACK_ROVAN_BINARY}
  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CPACK_ROVAN_CROSS_OBJDUMP} could not read ${CPACK_ROVAN_BINARY}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "NEEDED +" "" library "${entry}")
  if(NOT library MATCHES "^(libc\\.so\\.6|ld-linux[-a-z0-9]*\\.so\\.[0-9]+)$")
    message(FATAL_ERROR "${CPACK_ROVAN_BINARY} needs ${library}, which is not the C library: "
      "say in cmake/crossDepends.cmake which package holds it")
  endif()
endforeach()
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" versions "${dump}")
set(newest 2.0)
foreach(version IN LISTS versions)
  string(REPLACE "GLIBC_" "" version "${version}")
  if(version VERSION_GREATER newest)
    set(newest ${version})
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
