# The desktop files (entry, icon, AppStream data, MIME data), the licence and
# changelog, and the two Debian packages made of everything installed:
#   cpack -G DEB   in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# makes usb-updater_<version>_<arch>.deb (component cli: the command-line
# tool and everything an install() rule gives no component) and
# usb-updater-gui_<version>_<arch>.deb (component gui: the window);
# scripts/package.sh builds, packs and checks them.

# Desktop entries, udev and Debian packages are Linux things.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(UPDATER_PACKAGE_NAME usb-updater)
# Software centres know the program by this name; it must not change once
# published. It has the reverse domain name form AppStream asks for, though
# the project has no domain of its own yet.
set(UPDATER_APPSTREAM_ID org.usb_jtag_spi_updater.usb_updater)
# The project has no mail address yet: the default ends in .invalid, which
# never delivers. A build for publishing sets a real one.
set(UPDATER_PACKAGE_MAINTAINER "USB JTAG/SPI Updater authors <maintainers@usb-updater.invalid>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
set(UPDATER_GUI_PACKAGE_NAME usb-updater-gui)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(packaging_src ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The release date is the date of the commit built (SOURCE_DATE_EPOCH when it
# is set, today outside a repository), so the same commit always makes the
# same changelog and AppStream data.
set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(release_epoch STREQUAL "" AND NOT UPDATER_SOURCE_REVISION STREQUAL "unknown")
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
string(TIMESTAMP UPDATER_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP release_date_rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# Debian's copyright file, in its machine-readable form, from LICENSE.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence terms")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
set(license_terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms "${license_terms}")
file(CONFIGURE OUTPUT ${package_dir}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: USB JTAG/SPI Updater
Upstream-Contact: ${UPDATER_PACKAGE_MAINTAINER}

Files: *
Copyright: ${copyright_holders}
License: Expat
 ${license_terms}
")

# The changelog: one entry, for the version built. Debian wants it compressed
# as gzip -9n does (best compression, no name or time stamp inside).
file(CONFIGURE OUTPUT ${package_dir}/changelog CONTENT
"${UPDATER_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * USB JTAG/SPI Updater ${PROJECT_VERSION}.

 -- ${UPDATER_PACKAGE_MAINTAINER}  ${release_date_rfc2822}
")
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${package_dir}/changelog.gz
  COMMAND ${GZIP} -9nkf ${package_dir}/changelog
  DEPENDS ${package_dir}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${package_dir}/changelog.gz)
# Each package carries the copyright and changelog in its own folder.
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz DESTINATION share/doc/${UPDATER_PACKAGE_NAME})

if(UPDATER_BUILD_GUI)
  install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz
          DESTINATION share/doc/${UPDATER_GUI_PACKAGE_NAME} COMPONENT gui)
  install(FILES ${packaging_src}/usb-updater.desktop DESTINATION share/applications COMPONENT gui)
  install(FILES ${packaging_src}/usb-updater.mime.xml DESTINATION share/mime/packages RENAME usb-updater.xml
          COMPONENT gui)
  configure_file(${packaging_src}/usb-updater.metainfo.xml.in
                 ${package_dir}/${UPDATER_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${package_dir}/${UPDATER_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT gui)

  # The icon, drawn by make_desktop_icons from the window's own picture: the
  # scalable SVG and fixed sizes for menus that take no SVG.
  set(icon_sides 48 128 256)
  set(icons_dir ${package_dir}/icons)
  set(icon_files ${icons_dir}/scalable/apps/usb-updater.svg)
  install(FILES ${icons_dir}/scalable/apps/usb-updater.svg DESTINATION share/icons/hicolor/scalable/apps
          COMPONENT gui)
  foreach(side ${icon_sides})
    set(png ${icons_dir}/${side}x${side}/apps/usb-updater.png)
    list(APPEND icon_files ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${side}x${side}/apps COMPONENT gui)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND make_desktop_icons ${icons_dir} usb-updater ${icon_sides}
    DEPENDS make_desktop_icons
    COMMENT "Drawing the desktop's icons"
    VERBATIM)
  add_custom_target(icons ALL DEPENDS ${icon_files})
endif()

# The packages are named, versioned and filed as Debian names them:
# usb-updater_1.4_amd64.deb and usb-updater-gui_1.4_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(UPDATER_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_PACKAGE_NAME ${UPDATER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "USB JTAG/SPI Updater authors")
set(CPACK_PACKAGE_CONTACT "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE ${UPDATER_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${UPDATER_PACKAGE_NAME})
set(CPACK_DEBIAN_CLI_DESCRIPTION "FPGA, SPI flash and firmware updater for a USB JTAG programmer
A command-line tool (usb-updater) for a small USB HID programmer that
reaches the JTAG port of a flash-based FPGA. Through the programmer it
updates the FPGA from a DAT file and verifies it, writes, verifies and reads
back the SPI flash behind the FPGA, updates the programmer's own firmware,
reads the JTAG and flash identification codes, drives the bench test pins,
and serves OpenOCD as a JTAG adapter. It tells what a DAT, UPD or SPI file
holds without a programmer.
.
The package installs a udev rule that lets the logged-in user open the
programmer, a man page, bash completion and a user guide. A simulated
programmer board (--sim) stands in for the hardware. The window is in the
package usb-updater-gui.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME ${UPDATER_GUI_PACKAGE_NAME})
set(CPACK_DEBIAN_GUI_DESCRIPTION "window of the USB JTAG/SPI programmer updater
The window (usb-updater-gui) over the same operations as usb-updater: it
updates a flash-based FPGA from a DAT file and verifies it, writes and
verifies the SPI flash behind it, updates the programmer's firmware, reads
the JTAG and flash identification codes and drives the bench test pins of a
small USB HID JTAG programmer.
.
The package installs a desktop menu entry, its icon and AppStream data, a
man page, and the file types a file manager opens DAT, SPI and UPD files
with.")
# The libraries the programs link decide each package's dependencies; Qt
# finds its display plugins only at run time, so they are named here, and
# the window comes with the command-line package of the same version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "${UPDATER_PACKAGE_NAME} (= ${PROJECT_VERSION}), qt6-qpa-plugins")
# The same script runs after install (configure) and after removal (remove).
configure_file(${packaging_src}/reload-udev-rules.sh ${package_dir}/control/postinst COPYONLY)
configure_file(${packaging_src}/reload-udev-rules.sh ${package_dir}/control/postrm COPYONLY)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${package_dir}/control/postinst ${package_dir}/control/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# What a Debian package has that a plain install has not: compressed man
# pages, no compiler notes in the programs.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_staging.cmake)
set(CPACK_UPDATER_STRIP ${CMAKE_STRIP})
set(CPACK_UPDATER_GZIP ${GZIP})
include(CPack)
