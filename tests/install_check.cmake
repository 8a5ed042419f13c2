# Installs the build in BUILD_DIR into a fresh PREFIX and checks that every
# file in FILES (paths under the prefix) is there, the man pages with their
# title line. Run with cmake -P.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
foreach(path ${FILES})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
  if(path MATCHES "\\.1$")
    file(STRINGS "${PREFIX}/${path}" title REGEX "^\\.TH ")
    if(NOT title)
      message(FATAL_ERROR "${path} has no man page title line")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: ${FILES}")
