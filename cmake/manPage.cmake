# The manual page, installed compressed as man(1) finds it: gzip -9n leaves
# out the name and the time, so the same rovan.1 always gives the same bytes
# (and the same package).
find_program(ROVAN_GZIP gzip)
mark_as_advanced(ROVAN_GZIP)
if(ROVAN_GZIP)
  set(ROVAN_MAN_PAGE ${CMAKE_BINARY_DIR}/rovan.1.gz)
  add_custom_command(OUTPUT ${ROVAN_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/rovan.1 ${CMAKE_BINARY_DIR}/rovan.1
    COMMAND ${ROVAN_GZIP} -9nf ${CMAKE_BINARY_DIR}/rovan.1
    DEPENDS ${CMAKE_SOURCE_DIR}/rovan.1
    COMMENT "Compressing the manual page"
    VERBATIM)
else()
  set(ROVAN_MAN_PAGE ${CMAKE_SOURCE_DIR}/rovan.1)
endif()
add_custom_target(rovan_manual ALL DEPENDS ${ROVAN_MAN_PAGE})
install(FILES ${ROVAN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
