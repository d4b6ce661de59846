# What `cmake --install` puts under the prefix: the program, its desktop entry and icons (hicolor), the
# session-bus service file that starts the program when a caller asks for com.quarnel.Zembra, and the desktop
# shell's search provider with its own bus service file. `cpack -G DEB`
# packs the same files.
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

set(CPACK_PACKAGE_NAME "zembra")
set(CPACK_PACKAGE_VENDOR "Quarnel")
set(CPACK_PACKAGE_CONTACT "Zembra maintainers <zembra@quarnel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Task manager whose only database is a folder of Markdown notes")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session")
include(CPack)
