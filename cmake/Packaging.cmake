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
# The command-line tool in its own small package (Qt Core, Network and Sql only), so a
# database server can run the nightly backup without the desktop programs.
install(TARGETS quillon_admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT admin)

# The database server's side: no program of its own, the same files on every architecture.
set(_server_share ${CMAKE_INSTALL_DATADIR}/quillon)
install(FILES ${PROJECT_SOURCE_DIR}/db/schema.sql ${PROJECT_SOURCE_DIR}/db/accounts.sql.in ${PROJECT_SOURCE_DIR}/db/demo.sql
              ${PROJECT_SOURCE_DIR}/db/require-tls.sql
              ${PROJECT_SOURCE_DIR}/db/employee-identity.sql
        DESTINATION ${_server_share}/db COMPONENT server)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/make-tls.sh DESTINATION ${_server_share} COMPONENT server)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/server/quillon-server-setup DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
# The sizing ships under /usr/share and follows upgrades; the conffile that includes it stays
# commented out until the set-up command (or the administrator) turns it on.
install(FILES ${PROJECT_SOURCE_DIR}/db/quillon-server.cnf DESTINATION ${_server_share}/mariadb COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/server/70-quillon-server.cnf DESTINATION /etc/mysql/mariadb.conf.d COMPONENT server)
# The nightly backup: installed, never enabled by the package.
install(FILES ${PROJECT_SOURCE_DIR}/resources/systemd/quillon-backup.service
              ${PROJECT_SOURCE_DIR}/resources/systemd/quillon-backup.timer
        DESTINATION lib/systemd/system COMPONENT server)

# Manual pages, the copyright file and the changelog, compressed the way Debian ships them.
set(QUILLON_PACKAGE_VERSION "${PROJECT_VERSION}.1" CACHE STRING
    "Version of the .deb packages (the third number counts package releases of one program version)")
set(QUILLON_PACKAGE_MAINTAINER "Quillon Packaging <packages@quillon.example.org>" CACHE STRING
    "Maintainer field of the .deb packages: the office's own name and address")
set(QUILLON_PACKAGE_DATE "Fri, 18 Dec 2026 00:00:00 +0000" CACHE STRING
    "Date of the newest changelog entry (RFC 5322)")
set(_pkgdoc ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${_pkgdoc}/man)
function(quillon_gzip source target)
    execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip ${source} failed")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_pkgdoc}/changelog @ONLY)
quillon_gzip(${_pkgdoc}/changelog ${_pkgdoc}/changelog.gz)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
foreach(page IN ITEMS quillon_client.1:client quillon_manager.1:console quillon_admin.1:admin quillon-server-setup.8:server)
    string(REPLACE ":" ";" page "${page}")
    list(GET page 0 name)
    list(GET page 1 component)
    string(REGEX REPLACE ".*\\." "" section "${name}")
    quillon_gzip(${PROJECT_SOURCE_DIR}/packaging/man/${name} ${_pkgdoc}/man/${name}.gz)
    install(FILES ${_pkgdoc}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
foreach(component IN ITEMS client:quillon-client console:quillon-manager admin:quillon-admin server:quillon-server)
    string(REPLACE ":" ";" component "${component}")
    list(GET component 1 package)
    list(GET component 0 component)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_pkgdoc}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    # What the programs link; the server package holds no program.
    if(NOT component STREQUAL "server")
        install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
                COMPONENT ${component})
    endif()
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillon")
set(CPACK_PACKAGE_VENDOR "Quillon")
set(CPACK_PACKAGE_CONTACT "${QUILLON_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${QUILLON_PACKAGE_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client console admin server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME "quillon-client")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME "quillon-manager")
set(CPACK_DEBIAN_ADMIN_PACKAGE_NAME "quillon-admin")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME "quillon-server")
set(CPACK_DEBIAN_SERVER_PACKAGE_ARCHITECTURE "all")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION "database")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "Quillon help-desk request client
Employees report IT problems, follow their open cases and chat with
the IT team.")
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION "Quillon help-desk staff console
Engineers take, hand over and close cases; the IT manager watches the
load, reads the reports and maintains accounts.")
set(CPACK_COMPONENT_ADMIN_DESCRIPTION "Quillon help-desk administration tool
quillon_admin writes the programs' settings files, hashes staff
passwords, checks the database server's certificate, manages the
per-employee database accounts and makes, checks and restores backups.")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Quillon help-desk database server files
The schema and account scripts, the certificate helper, MariaDB sizing
(off until enabled), the nightly backup units (not enabled) and
quillon-server-setup, which sets up a new server from them.")
# Besides what dpkg-shlibdeps finds: the plugin Qt loads at run time and the font the forms need.
set(_runtime_deps "libqt6sql6-mysql (>= 6.4), fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "${_runtime_deps}")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "${_runtime_deps}, quillon-admin (= ${QUILLON_PACKAGE_VERSION})")
set(CPACK_DEBIAN_ADMIN_PACKAGE_DEPENDS "libqt6sql6-mysql (>= 6.4)")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "quillon-admin (>= ${QUILLON_PACKAGE_VERSION}), mariadb-server, mariadb-client, openssl")
# Up to 2.5.0 the console's package carried the admin tool and the server files (~: any
# pre-release of 2.5.1 already has the new layout).
set(CPACK_DEBIAN_ADMIN_PACKAGE_BREAKS "quillon-manager (<< 2.5.1~)")
set(CPACK_DEBIAN_ADMIN_PACKAGE_REPLACES "quillon-manager (<< 2.5.1~)")
set(CPACK_DEBIAN_SERVER_PACKAGE_BREAKS "quillon-manager (<< 2.5.1~)")
set(CPACK_DEBIAN_SERVER_PACKAGE_REPLACES "quillon-manager (<< 2.5.1~)")
# The settings files are the administrator's: upgrades must not overwrite them.
foreach(program IN ITEMS client manager server)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian-${program})
endforeach()
foreach(program IN ITEMS client manager)
    file(WRITE ${CMAKE_BINARY_DIR}/debian-${program}/conffiles "${QUILLON_ETC}/${program}/setting.json\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/debian-server/conffiles "/etc/mysql/mariadb.conf.d/70-quillon-server.cnf\n")
configure_file(${PROJECT_SOURCE_DIR}/packaging/server/postrm ${CMAKE_BINARY_DIR}/debian-server/postrm COPYONLY)
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-client/conffiles)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-manager/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-server/conffiles ${CMAKE_BINARY_DIR}/debian-server/postrm)
include(CPack)
