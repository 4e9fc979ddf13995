include(GNUInstallDirs)

install(TARGETS Tarvox tarvox-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if(UNIX AND NOT APPLE)
    install(FILES resources/tarvox.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES resources/appicon.svg
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
            RENAME tarvox.svg)
endif()
