# Run by CPack on the files it is about to pack (CPACK_TEMPORARY_INSTALL_DIRECTORY,
# one folder in it for each package's component), to give them the form
# Debian's policy asks of a package.
file(GLOB roots LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*${CPACK_PACKAGING_INSTALL_PREFIX})
set(programs)
foreach(root ${roots})
  # Man pages compressed as gzip -9n does: best compression, no name or time
  # stamp inside.
  file(GLOB man_pages ${root}/share/man/man*/*.[0-9])
  foreach(page ${man_pages})
    execute_process(COMMAND ${CPACK_UPDATER_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(GLOB root_programs ${root}/bin/*)
  list(APPEND programs ${root_programs})
endforeach()
if(NOT programs)
  message(FATAL_ERROR "No programs in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}: not the staging folder of the packages")
endif()

# The programs are stripped already; the compiler's version notes go too.
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_UPDATER_STRIP} --remove-section=.comment ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
