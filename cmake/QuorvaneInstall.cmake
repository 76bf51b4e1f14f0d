# Installation: the program, the information file beside it, the desktop entry, the icon and
# the AppStream metadata.
set(QUORVANE_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/quorvane)
configure_file(data/com.zentrel.Quorvane.desktop.in ${PROJECT_BINARY_DIR}/data/com.zentrel.Quorvane.desktop @ONLY)
configure_file(data/com.zentrel.Quorvane.metainfo.xml.in ${PROJECT_BINARY_DIR}/data/com.zentrel.Quorvane.metainfo.xml @ONLY)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVANE_INFO_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/data/com.zentrel.Quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/com.zentrel.Quorvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_BINARY_DIR}/data/com.zentrel.Quorvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
