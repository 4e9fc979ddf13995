include(GNUInstallDirs)

install(TARGETS Tarvox tarvox-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The Python package, where the system's python3 looks for it.
install(TARGETS _tarvox LIBRARY DESTINATION "${TARVOX_PYTHON_INSTALL_DIR}/tarvox")
install(FILES ${TARVOX_PYTHON_PACKAGE_FILES} DESTINATION "${TARVOX_PYTHON_INSTALL_DIR}/tarvox")

set(TARVOX_APP_ID org.tarvox.Tarvox)
set(TARVOX_METAINFO "${TARVOX_APP_ID}.metainfo.xml")

# An installed program finds its metainfo here, relative to its own folder, and logs to the
# user's state folder instead of beside itself.
file(RELATIVE_PATH installed_metainfo "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_DATADIR}/metainfo/${TARVOX_METAINFO}")
target_compile_definitions(tarvox_app PRIVATE TARVOX_INSTALLED_METAINFO="${installed_metainfo}")

if(UNIX AND NOT APPLE)
    set(TARVOX_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
        CACHE STRING "Where the zsh completion goes (Debian's zsh reads share/zsh/vendor-completions)")

    # The desktop entry and the icon are named after the component id, as software centres look
    # them up by it.
    install(FILES "resources/${TARVOX_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES README.md CHANGELOG.md LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tarvox")
    install(FILES "resources/${TARVOX_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
    # The manual pages carry the project's version.
    foreach(page Tarvox.1 tarvox-cli.1)
        configure_file("docs/man/${page}.in" "${PROJECT_BINARY_DIR}/man/${page}" @ONLY)
        install(FILES "${PROJECT_BINARY_DIR}/man/${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    endforeach()
    install(FILES resources/completions/tarvox-cli.bash
            DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
            RENAME tarvox-cli)
    install(FILES resources/completions/Tarvox.bash
            DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
            RENAME Tarvox)
    install(FILES resources/completions/_tarvox-cli resources/completions/_Tarvox DESTINATION "${TARVOX_ZSH_COMPLETION_DIR}")

    # The icon theme wants bitmaps of at least 48 px beside the scalable picture; they are
    # rendered at build time, the panel sizes from a drawing of their own: one bold wave, and a
    # rim that reads on dark and light panels alike.
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(icon_sizes 16 32 48 64 128 256 512)
    set(icons)
    foreach(size IN LISTS icon_sizes)
        set(icon "${PROJECT_BINARY_DIR}/icons/${size}/${TARVOX_APP_ID}.png")
        set(drawing "${PROJECT_SOURCE_DIR}/resources/appicon.svg")
        if(size LESS 48)
            set(drawing "${PROJECT_SOURCE_DIR}/resources/appicon-small.svg")
        endif()
        add_custom_command(OUTPUT "${icon}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/icons/${size}"
            COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${icon}" "${drawing}"
            DEPENDS "${drawing}"
            VERBATIM)
        list(APPEND icons "${icon}")
        install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
    endforeach()
    add_custom_target(tarvox_icons ALL DEPENDS ${icons})

    install(FILES resources/appicon.svg
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
            RENAME "${TARVOX_APP_ID}.svg")
endif()
