# The tool's manual page, written at build time from its own help (tools/man_page.py, run through
# the build's emulator where there is one; installed compressed, as Debian keeps manual pages),
# and its bash completion; both installed beside it.
set(TARNSTATS_MAN_PAGE ${PROJECT_BINARY_DIR}/tools/tarnstats.1)
add_custom_command(OUTPUT ${TARNSTATS_MAN_PAGE} ${TARNSTATS_MAN_PAGE}.gz
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/man_page.py --out ${TARNSTATS_MAN_PAGE}
          --version ${PROJECT_VERSION} -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarnstats_tool>
  COMMAND gzip -9nkf ${TARNSTATS_MAN_PAGE}
  DEPENDS tarnstats_tool ${PROJECT_SOURCE_DIR}/tools/man_page.py
  COMMENT "Writing the tarnstats manual page from its help"
  VERBATIM)
add_custom_target(tarnstats_man ALL DEPENDS ${TARNSTATS_MAN_PAGE})
install(FILES ${TARNSTATS_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/tarnstats.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarnstats COMPONENT tool)
