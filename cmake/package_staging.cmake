# Run by CPack on the files it is about to pack (CPACK_TEMPORARY_INSTALL_DIRECTORY),
# to give them the form Debian's policy asks of a package.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root}/bin)
  message(FATAL_ERROR "No programs in ${root}/bin: not the staging folder of the package")
endif()

# Man pages compressed as gzip -9n does: best compression, no name or time
# stamp inside.
file(GLOB man_pages ${root}/share/man/man*/*.[0-9])
foreach(page ${man_pages})
  execute_process(COMMAND ${CPACK_UPDATER_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The programs are stripped already; the compiler's version notes go too.
file(GLOB programs ${root}/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_UPDATER_STRIP} --remove-section=.comment ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
