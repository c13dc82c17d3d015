# What `cmake --install` puts where, and the Debian package that CPack makes of it.
#
# Component "program": the executable, its clock helper, its start script and the default pictures, in one folder
# (the prefix, /opt/lavena by default). lavena.ini is not installed: `lavena --init` makes it with
# the installation's own codes, and a reinstall must never replace a gate's settings (the package
# keeps it in /etc/lavena, linked from /opt/lavena/lavena.ini).
# Component "system": what only a system-wide installation has (the gate's systemd user unit, the
# page's system unit, autostart and
# desktop entries, documentation). scripts/run.sh installs only the program component.

install(TARGETS lavena lavena-settime RUNTIME DESTINATION . COMPONENT program)
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lavena-run DESTINATION . COMPONENT program)
install(FILES ${lavena_picture_files} DESTINATION share COMPONENT program)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lavena-gate@.service
        DESTINATION /usr/lib/systemd/user COMPONENT system)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lavena-web.service
        DESTINATION /usr/lib/systemd/system COMPONENT system)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lavena-gate.desktop
        DESTINATION /etc/xdg/autostart COMPONENT system)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/default/lavena
        DESTINATION /etc/default COMPONENT system)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lavena-console.desktop
        DESTINATION /usr/share/applications COMPONENT system)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION /usr/share/lintian/overrides RENAME lavena COMPONENT system)

# `lavena in`, `lavena --version` and friends from any shell: through the start script, so that a gate
# or the console started there works in the data folder, as from the menu.
file(CREATE_LINK /opt/lavena/lavena-run ${CMAKE_BINARY_DIR}/usr-bin-lavena SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/usr-bin-lavena DESTINATION /usr/bin RENAME lavena COMPONENT system)

set(lavena_changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${lavena_changelog_gz}
                   COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${lavena_changelog_gz}
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
add_custom_target(lavena_changelog ALL DEPENDS ${lavena_changelog_gz})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${lavena_changelog_gz}
              ${CMAKE_CURRENT_SOURCE_DIR}/docs/manual-ru.md
        DESTINATION /usr/share/doc/lavena COMPONENT system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lavena)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "lavena")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "entry and exit gate terminals of a car wash")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A touch-screen terminal at each gate issues entry and exit tickets; the
operator console keeps tariffs and settings, prints period summaries and
writes and mails CSV visit reports.

The program is installed in /opt/lavena, its data (database, pictures,
reports, printed forms, log) lives in /var/lib/lavena and belongs to the
system user lavena, under which the gate runs at boot.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/lavena)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lavena developers <lavena@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads at run time rather than links: Qt's platform, database and print plugins,
# its Russian texts, the fonts its forms are laid out for, the locale, adduser for the user and
# setcap for the clock helper.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n, libcups2, libcurl4, fonts-liberation, fonts-dejavu-core, fonts-wine, locales, adduser, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sqlite3, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/preinst ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/prerm ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# /opt is shared with other software: the package does not list it as its own (dpkg would try to
# remove it with the package); the preinst makes it where it is missing.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/post-package.cmake)
include(CPack)
