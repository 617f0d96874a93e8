# Install layout: each program lives in its own folder under lib/quillon so that
# its setting/ folder sits beside the executable; setting/ is a link into /etc
# so administrators keep the configuration where they expect it.
include(GNUInstallDirs)

set(QUILLON_LIBEXEC "${CMAKE_INSTALL_LIBDIR}/quillon")
set(QUILLON_ETC "/etc/quillon")

foreach(program IN ITEMS client manager)
    if(program STREQUAL "client")
        set(target quillon_client)
        set(component client)
        set(sample ${PROJECT_SOURCE_DIR}/resources/setting/client/setting.json)
    else()
        set(target quillon_manager)
        set(component console)
        set(sample ${PROJECT_SOURCE_DIR}/resources/setting/console/setting.json)
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${QUILLON_LIBEXEC}/${program} COMPONENT ${component})
    install(FILES ${sample} DESTINATION ${QUILLON_ETC}/${program} COMPONENT ${component})
    install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLON_LIBEXEC}/${program}\")
        file(CREATE_LINK \"${QUILLON_ETC}/${program}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLON_LIBEXEC}/${program}/setting\" SYMBOLIC)
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(CREATE_LINK \"../${QUILLON_LIBEXEC}/${program}/${target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\" SYMBOLIC)
    " COMPONENT ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/quillon-${program}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${component})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/bird2.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME quillon-client.png COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/bird12.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME quillon-manager.png COMPONENT console)
install(TARGETS quillon_admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
# The nightly backup: installed, never enabled by the package.
install(FILES ${PROJECT_SOURCE_DIR}/resources/systemd/quillon-backup.service
              ${PROJECT_SOURCE_DIR}/resources/systemd/quillon-backup.timer
        DESTINATION lib/systemd/system COMPONENT console)
install(FILES ${PROJECT_SOURCE_DIR}/db/schema.sql ${PROJECT_SOURCE_DIR}/db/accounts.sql.in ${PROJECT_SOURCE_DIR}/db/demo.sql
              ${PROJECT_SOURCE_DIR}/db/require-tls.sql
              ${PROJECT_SOURCE_DIR}/db/employee-identity.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon/db COMPONENT console)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/make-tls.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon COMPONENT console)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillon")
set(CPACK_PACKAGE_VENDOR "Quillon")
set(CPACK_PACKAGE_CONTACT "IT Department <it@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}.0")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client console)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME "quillon-client")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME "quillon-manager")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "Quillon help-desk request client\n Employees report IT problems, follow their open cases and chat with the IT team.")
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION "Quillon help-desk staff console\n Engineers handle cases; the IT manager watches the load and maintains accounts.")
set(_qt_deps "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6sql6 (>= 6.4), libqt6sql6-mysql (>= 6.4), libsodium23, fonts-wqy-microhei | fonts-noto-cjk")
set(_console_deps "zlib1g")
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "${_qt_deps}")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "${_qt_deps}, libqt6charts6 (>= 6.4), ${_console_deps}")
# The settings files are the administrator's: upgrades must not overwrite them.
foreach(program IN ITEMS client manager)
    file(WRITE ${CMAKE_BINARY_DIR}/debian-${program}/conffiles "${QUILLON_ETC}/${program}/setting.json\n")
endforeach()
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-client/conffiles)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-manager/conffiles)
include(CPack)
