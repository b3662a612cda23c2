# `cmake --install build [--prefix DIR]` installs two parts, each a Debian package of
# `scripts/package.sh` (CPack, below):
#   program: orvane, its data (share/orvane), icon, desktop entry, desktop metadata, manual page
#   service: orvane-service, its systemd unit and manual page
# Paths are relative to the prefix, so --prefix is honoured throughout.
include(GNUInstallDirs)
# Installing (and packing) takes the tree as it is built: `scripts/package.sh` builds first,
# and the packaging test packs the tree the suite has just built without building again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ORVANE_DEB_RELEASE 1)
set(ORVANE_DEB_VERSION "${PROJECT_VERSION}-${ORVANE_DEB_RELEASE}")
set(ORVANE_GENERATED ${PROJECT_BINARY_DIR}/install)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS orvane-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)

# The data the program reads from <prefix>/share/orvane (platform/Paths.h).
list(TRANSFORM ORVANE_DATA_FILES PREPEND ${PROJECT_SOURCE_DIR}/data/ OUTPUT_VARIABLE orvane_data_paths)
install(FILES ${orvane_data_paths} DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane COMPONENT program)

install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/orvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)
# The entry names the installed program by its full path, written at install time so that
# --prefix is honoured (the packages install with DESTDIR, so it reads /usr/bin/orvane there).
install(CODE "
  set(ORVANE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvane\")
  configure_file(\"${PROJECT_SOURCE_DIR}/data/desktop/orvane.desktop.in\"
                 \"${ORVANE_GENERATED}/orvane.desktop\" @ONLY)
  file(INSTALL \"${ORVANE_GENERATED}/orvane.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
" COMPONENT program)
configure_file(data/desktop/org.orvane.orvane.metainfo.xml.in ${ORVANE_GENERATED}/org.orvane.orvane.metainfo.xml @ONLY)
install(FILES ${ORVANE_GENERATED}/org.orvane.orvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT program)

install(FILES ${PROJECT_SOURCE_DIR}/data/systemd/orvane-service.service
        DESTINATION lib/systemd/system COMPONENT service)

# Manual pages and the Debian changelog, compressed as Debian installs them: gzip -n keeps
# no name or time, so the same sources give the same packages.
set(orvane_gz)
foreach(item "man/orvane.1" "man/orvane-service.8" "debian/changelog")
  configure_file(data/${item} ${ORVANE_GENERATED}/${item} @ONLY)
  add_custom_command(OUTPUT ${ORVANE_GENERATED}/${item}.gz
    COMMAND gzip -9nkf ${ORVANE_GENERATED}/${item}
    DEPENDS ${ORVANE_GENERATED}/${item} VERBATIM)
  list(APPEND orvane_gz ${ORVANE_GENERATED}/${item}.gz)
endforeach()
add_custom_target(orvane_install_docs ALL DEPENDS ${orvane_gz})
install(FILES ${ORVANE_GENERATED}/man/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${ORVANE_GENERATED}/man/orvane-service.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT service)
foreach(part program service)
  set(package orvane)
  if(part STREQUAL "service")
    set(package orvane-service)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${part})
  install(FILES ${ORVANE_GENERATED}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          RENAME changelog.Debian.gz COMPONENT ${part})
endforeach()

# ---- Debian packages (cpack -G DEB, through scripts/package.sh) -----------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# DESTDIR staging: CMAKE_INSTALL_PREFIX is /usr while installing, as the desktop entry needs.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVANE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on the shared libraries the programs actually link, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME orvane)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
# Loaded at run time rather than linked, so dpkg-shlibdeps cannot see them: the solver, the
# SQLite driver of Qt SQL and the platform plugins that show windows.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "astrometry.net, libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "astrometry-data-tycho2")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "orvane-service")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "plate solver for astronomical images
Orvane finds where in the sky a FITS or JPEG image points: centre, rotation,
scale, field of view and focal length. It runs and supervises the
Astrometry.net solver with the index files that match the optics, keeps every
solve in a log so an image solved once is answered at once, and shows the image
with its catalogue objects.

Other programs use it from the command line (orvane /solvefile, /solvefolder,
/sfset, /sfindex), also on a telescope computer without a display. It also
guides a polar alignment and takes and solves images with INDI and Alpaca
cameras and mounts.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME orvane-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "web service for Orvane clients: languages, updates, support
orvane-service is the web service a club or a group of translators runs for
the members who use the Orvane plate solver: it offers the translated texts of
the program's windows, names the latest version, and keeps usage statistics and
support requests, in an SQLite database.

This package installs the server, a systemd unit that runs it as its own
system user with its database in /var/lib/orvane-service, and the user.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/data/debian/orvane-service/postinst
    ${PROJECT_SOURCE_DIR}/data/debian/orvane-service/prerm
    ${PROJECT_SOURCE_DIR}/data/debian/orvane-service/postrm)
include(CPack)
