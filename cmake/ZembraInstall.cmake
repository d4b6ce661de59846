# What `cmake --install` puts under the prefix: the program, its desktop entry and icons (hicolor), the
# session-bus service file that starts the program when a caller asks for com.quarnel.Zembra, the desktop
# shell's search provider with its own bus service file, the software centres' metainfo, the manual page, and the
# copyright file and changelog. `cpack -G DEB` packs the same files.
include(GNUInstallDirs)

install(TARGETS zembra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/com.quarnel.Zembra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/com.quarnel.Zembra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The bus files name the installed program by its full path; the prefix is known only at install time.
install(CODE "
  set(ZEMBRA_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zembra\")
  configure_file(\"${PROJECT_SOURCE_DIR}/dist/com.quarnel.Zembra.service.in\"
    \"${CMAKE_BINARY_DIR}/dist/com.quarnel.Zembra.service\" @ONLY)
  configure_file(\"${PROJECT_SOURCE_DIR}/dist/com.quarnel.Zembra.SearchProvider.service.in\"
    \"${CMAKE_BINARY_DIR}/dist/com.quarnel.Zembra.SearchProvider.service\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/dist/com.quarnel.Zembra.service
  ${CMAKE_BINARY_DIR}/dist/com.quarnel.Zembra.SearchProvider.service
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
# The desktop shell's overview search asks the search provider, which the bus starts on demand.
install(FILES ${PROJECT_SOURCE_DIR}/dist/com.quarnel.Zembra.search-provider.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/search-providers)

install(FILES ${PROJECT_SOURCE_DIR}/dist/com.quarnel.Zembra.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page is written from the entries of `zembra --help`; it and the changelog are installed compressed,
# without the time stamp gzip would otherwise keep, so that two builds give the same files.
find_program(ZEMBRA_GZIP gzip REQUIRED)
set(ZEMBRA_MAN_PAGE ${CMAKE_BINARY_DIR}/dist/zembra.1)
add_custom_command(OUTPUT ${ZEMBRA_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:zembra_man_page> ${ZEMBRA_MAN_PAGE}
  COMMAND ${ZEMBRA_GZIP} -9nf ${ZEMBRA_MAN_PAGE}
  DEPENDS zembra_man_page
  COMMENT "Writing the manual page zembra.1"
  VERBATIM)
set(ZEMBRA_CHANGELOG ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_custom_command(OUTPUT ${ZEMBRA_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/dist/changelog ${CMAKE_BINARY_DIR}/dist/changelog
  COMMAND ${ZEMBRA_GZIP} -9nf ${CMAKE_BINARY_DIR}/dist/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/dist/changelog
  VERBATIM)
add_custom_target(zembra_docs ALL DEPENDS ${ZEMBRA_MAN_PAGE}.gz ${ZEMBRA_CHANGELOG})
install(FILES ${ZEMBRA_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's own documentation folder is named after the package, whatever the project is called.
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright ${ZEMBRA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zembra)

set(CPACK_PACKAGE_NAME "zembra")
set(CPACK_PACKAGE_VENDOR "Quarnel")
set(CPACK_PACKAGE_CONTACT "Zembra maintainers <zembra@quarnel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Task manager whose only database is a folder of Markdown notes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Zembra lists the tasks written as Markdown checkbox lines in the notes of a
vault, a folder of Markdown notes, and writes every change back into those
notes: the notes stay the one place where the tasks live.

The window app shows lists for today, the upcoming days, the inbox, waiting
and completed tasks, and smart lists of one's own; a quick-add panel opens
from a global shortcut. The zembra command adds, completes and searches tasks
from a terminal.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Symbols stay in the build tree; the package carries the stripped program.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session")
include(CPack)
