# The Windows release: a zip with the three programs and a short README,
# made by CPack's ZIP generator (cpack -G ZIP in the build folder).
install(TARGETS usb-updater usb-updater-gui mkdat RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME usb-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME usb-updater-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
