# The Windows release: a zip with the three programs, a short README, the
# user guide and the licence, made by CPack's ZIP generator (cpack -G ZIP in
# the build folder).
install(TARGETS usb-updater usb-updater-gui mkdat RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/README.txt
              ${CMAKE_CURRENT_LIST_DIR}/../docs/user-guide.md DESTINATION .)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME usb-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME usb-updater-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer, made with NSIS (Debian package nsis) from
# packaging/windows/installer.nsi: cmake --build <build folder> --target installer
# makes usb-updater-<version>-windows-x86_64-setup.exe there.
find_program(MAKENSIS makensis)
if(MAKENSIS)
  set(installer ${CMAKE_BINARY_DIR}/usb-updater-${PROJECT_VERSION}-windows-x86_64-setup.exe)
  set(installer_files ${CMAKE_BINARY_DIR}/installer-files)
  set(installer_script ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/installer.nsi)
  set(readme ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/README.txt)
  set(guide ${CMAKE_CURRENT_LIST_DIR}/../docs/user-guide.md)
  set(license ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
  file(STRINGS ${license} copyright REGEX "^Copyright " LIMIT_COUNT 1)
  add_custom_command(OUTPUT ${installer}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${installer_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${installer_files}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:usb-updater-gui> $<TARGET_FILE:usb-updater> $<TARGET_FILE:mkdat>
            ${readme} ${guide} ${installer_files}
    COMMAND ${CMAKE_COMMAND} -E copy ${license} ${installer_files}/LICENSE.txt
    # Stripped, as the zip's programs are.
    COMMAND ${CMAKE_STRIP} ${installer_files}/usb-updater-gui.exe ${installer_files}/usb-updater.exe
            ${installer_files}/mkdat.exe
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DFILES=${installer_files} -DOUTFILE=${installer}
            "-DCOPYRIGHT=${copyright}" ${installer_script}
    DEPENDS usb-updater-gui usb-updater mkdat ${installer_script} ${readme} ${guide} ${license}
    COMMENT "Making the installer with NSIS"
    VERBATIM)
  add_custom_target(installer DEPENDS ${installer})
else()
  message(STATUS "makensis not found: no installer (apt-get install nsis)")
endif()
