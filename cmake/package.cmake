# The Debian package, built by `make deb` (cpack -G DEB in the build folder):
# $(BUILD)/rovan_<version>_<arch>.deb (build-arm64/rovan_1.0_arm64.deb for
# a cross build) with /usr/bin/rovan, its manual page, and
# the copyright and changelog files that Debian asks of every package. Those
# two files are part of the package only: `make install` leaves them out.

# cpack (and CMake's own install target) would build every target first,
# the tests included; make deb and make install build what they ship.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ROVAN_PACKAGE_MAINTAINER "ROVAN developers <rovan@example.org>"
  CACHE STRING "The package's maintainer, as Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ROVAN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list a PCBoard DIR.LST on the screen and into dirlst.o")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
rovan reads the DIR.LST file of a PCBoard bulletin board, the list of its
file directories, as fixed 96-byte records of three blank-padded texts.
It lists every record's number and description on the screen, and writes
dirlst.o in the current directory: one line per record with the number
and the three texts, separated by tildes.
.
The name of the list is given as on a DOS drive or as a Linux path.]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ROVAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # Without the libraries of its architecture installed, dpkg-shlibdeps
  # cannot work: cmake/crossDepends.cmake names the dependency instead.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_ROVAN_CROSS_OBJDUMP ${CMAKE_OBJDUMP})
  set(CPACK_ROVAN_BINARY ${CMAKE_BINARY_DIR}/rovan)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/crossDepends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})

# Everything installed, and the Debian documents, in one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debianDocuments)

set(ROVAN_PACKAGE_DOCS ${CMAKE_INSTALL_DATAROOTDIR}/doc/rovan)
install(FILES packaging/copyright DESTINATION ${ROVAN_PACKAGE_DOCS}
  COMPONENT debianDocuments EXCLUDE_FROM_ALL)

# The changelog's newest entry names the version the package is built as.
file(STRINGS packaging/changelog ROVAN_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ROVAN_CHANGELOG_TOP MATCHES "^rovan \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog begins with \"${ROVAN_CHANGELOG_TOP}\", "
    "not with an entry for version ${PROJECT_VERSION}")
endif()
if(ROVAN_GZIP)
  set(ROVAN_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${ROVAN_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog
    COMMAND ${ROVAN_GZIP} -9nf ${CMAKE_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(rovan_changelog DEPENDS ${ROVAN_CHANGELOG})
  install(FILES ${ROVAN_CHANGELOG} DESTINATION ${ROVAN_PACKAGE_DOCS}
    COMPONENT debianDocuments EXCLUDE_FROM_ALL)
endif()

include(CPack)
