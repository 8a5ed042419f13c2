# The desktop files (entry, icon, AppStream data), the licence and changelog,
# and the Debian package made of everything installed:
#   cpack -G DEB   in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# makes usb-updater_<version>_<arch>.deb; scripts/package.sh builds, packs and
# checks it.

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
set(UPDATER_DOC_DIR share/doc/${UPDATER_PACKAGE_NAME})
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
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz DESTINATION ${UPDATER_DOC_DIR})

if(UPDATER_BUILD_GUI)
  install(FILES ${packaging_src}/usb-updater.desktop DESTINATION share/applications)
  configure_file(${packaging_src}/usb-updater.metainfo.xml.in
                 ${package_dir}/${UPDATER_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${package_dir}/${UPDATER_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${packaging_src}/usb-updater.svg DESTINATION share/icons/hicolor/scalable/apps)

  # Fixed sizes of the icon, for menus that take no SVG; without rsvg-convert
  # (librsvg2-bin) the SVG alone is installed.
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    set(icon_pngs)
    foreach(side 48 128 256)
      set(png ${package_dir}/icons/${side}x${side}/usb-updater.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/icons/${side}x${side}
        COMMAND ${RSVG_CONVERT} --width=${side} --height=${side} --output=${png} ${packaging_src}/usb-updater.svg
        DEPENDS ${packaging_src}/usb-updater.svg
        COMMENT "Drawing the ${side} px icon"
        VERBATIM)
      list(APPEND icon_pngs ${png})
      install(FILES ${png} DESTINATION share/icons/hicolor/${side}x${side}/apps)
    endforeach()
    add_custom_target(icons ALL DEPENDS ${icon_pngs})
  else()
    message(STATUS "rsvg-convert not found: the icon only as SVG (apt-get install librsvg2-bin)")
  endif()
endif()

# The package is named, versioned and filed as Debian names them:
# usb-updater_1.4_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${UPDATER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "USB JTAG/SPI Updater authors")
set(CPACK_PACKAGE_CONTACT "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FPGA, SPI flash and firmware updater for a USB JTAG programmer")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A window (usb-updater-gui) and a command-line tool (usb-updater) for a small
USB HID programmer that reaches the JTAG port of a flash-based FPGA. Through
the programmer they update the FPGA from a DAT file and verify it, write,
verify and read back the SPI flash behind the FPGA, update the programmer's
own firmware, read the JTAG and flash identification codes, drive the bench
test pins, and serve OpenOCD as a JTAG adapter.
.
The package installs a udev rule that lets the logged-in user open the
programmer, a desktop menu entry, man pages and bash completion. A simulated
programmer board (--sim) stands in for the hardware.")
# The libraries the programs link decide the dependencies; Qt finds its
# display plugins only at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(UPDATER_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
# The same script runs after install (configure) and after removal (remove).
configure_file(${packaging_src}/reload-udev-rules.sh ${package_dir}/control/postinst COPYONLY)
configure_file(${packaging_src}/reload-udev-rules.sh ${package_dir}/control/postrm COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_dir}/control/postinst ${package_dir}/control/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# What a Debian package has that a plain install has not: compressed man
# pages, no compiler notes in the programs.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_staging.cmake)
set(CPACK_UPDATER_STRIP ${CMAKE_STRIP})
set(CPACK_UPDATER_GZIP ${GZIP})
include(CPack)
