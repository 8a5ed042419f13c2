# Settings for the Windows build, included from the top CMakeLists.txt when
# the target is Windows.

# The Qt window is left out: Qt for Windows is not packaged in Debian. The
# window on Windows is the Win32 one (cmake/win32_window.cmake).
set(UPDATER_BUILD_GUI OFF CACHE BOOL "Build the Qt window (not on Windows)" FORCE)

# The C and C++ runtimes and the thread library are linked in, so each .exe
# runs without a DLL beside it.
add_link_options(-static)

# Every console program carries the application manifest, which sets the
# UTF-8 code page: narrow-string text is then UTF-8 on Windows 10 (1903)
# and later, as on Linux. The window has a manifest of its own
# (packaging/windows/usb-updater-gui.manifest), with the common controls'
# current look and per-monitor DPI awareness besides.
enable_language(RC)
set(windows_manifest_object ${CMAKE_BINARY_DIR}/generated/utf8-manifest.o)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
execute_process(COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows
                        -i ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/manifest.rc -o ${windows_manifest_object}
                RESULT_VARIABLE manifest_result)
if(NOT manifest_result EQUAL 0)
  message(FATAL_ERROR "windres could not compile packaging/windows/manifest.rc")
endif()
function(updater_console_manifest target)
  target_link_options(${target} PRIVATE ${windows_manifest_object})
endfunction()

# windows.h without its min and max macros, which std::min and std::max
# would run into, and without the parts the program does not use.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
