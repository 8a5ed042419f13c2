# The window for Windows (usb-updater-gui.exe): the Win32 face of app/win32
# over the window model, with its resources. Included from the top
# CMakeLists.txt when the target is Windows.

# Its icon, made on the build machine from the window's drawing: the
# picture tool is built there with the build machine's own compiler, as a
# project of its own (cmake/host_pictures).
include(ExternalProject)
set(host_pictures_dir ${CMAKE_BINARY_DIR}/host-pictures)
set(make_icon ${host_pictures_dir}/make_icon${CMAKE_HOST_EXECUTABLE_SUFFIX})
ExternalProject_Add(host_pictures
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/cmake/host_pictures
  BINARY_DIR ${host_pictures_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DUPDATER_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${make_icon})
set(window_icon ${CMAKE_BINARY_DIR}/generated/usb-updater.ico)
add_custom_command(OUTPUT ${window_icon}
  COMMAND ${make_icon} ${window_icon}
  DEPENDS host_pictures ${make_icon}
  COMMENT "Drawing the window's icon"
  VERBATIM)
add_custom_target(window_icon DEPENDS ${window_icon})

set(window_rc ${CMAKE_BINARY_DIR}/generated/usb-updater-gui.rc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/usb-updater-gui.rc.in ${window_rc} @ONLY)
set_source_files_properties(${window_rc} PROPERTIES
  OBJECT_DEPENDS "${window_icon};${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/usb-updater-gui.manifest")

updater_library(updater_win32 app/win32 updater_window)
# The wide forms of the Windows API's names and macros (IDC_ARROW, ...).
target_compile_definitions(updater_win32 PUBLIC UNICODE _UNICODE)
target_link_libraries(updater_win32 PUBLIC comctl32 comdlg32 gdiplus msimg32 shell32 gdi32 user32 advapi32)

# The resources go into an object library of their own, so the program and
# its tests both carry them.
add_library(updater_window_resources OBJECT ${window_rc})
target_include_directories(updater_window_resources PRIVATE ${CMAKE_BINARY_DIR}/generated
                           ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows)
add_dependencies(updater_window_resources window_icon)

add_executable(usb-updater-gui WIN32 app/win32/main/main.cpp $<TARGET_OBJECTS:updater_window_resources>)
target_link_libraries(usb-updater-gui PRIVATE updater_win32)
target_link_options(usb-updater-gui PRIVATE -municode)
