# Tries check_faces.cmake on a small tree of its own: a face that reads the
# link's failure, the log or a label's change must fail the check, naming
# the file; the same tree without them must pass.
#
# cmake -DWORK_DIR=<scratch folder> -P test_check_faces.cmake

cmake_minimum_required(VERSION 3.22)
set(tree "${WORK_DIR}/faces-tree")
file(REMOVE_RECURSE "${tree}")

function(run_check expect_pass)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/check_faces.cmake
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(expect_pass AND NOT result EQUAL 0)
    message(FATAL_ERROR "a face that formats outcomes was refused:\n${errors}")
  endif()
  if(NOT expect_pass)
    if(result EQUAL 0)
      message(FATAL_ERROR "a face that rebuilds an outcome passed the check")
    endif()
    foreach(expected IN ITEMS "cli/commands.cpp: if (form.link.failure())"
                              "cli/commands.cpp: reason = form.LogMemo.last_line()"
                              "app/qt/window.cpp: form.lbl_version.changed = [] {}")
      string(FIND "${errors}" "${expected}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "the check did not say '${expected}':\n${errors}")
      endif()
    endforeach()
  endif()
endfunction()

file(WRITE "${tree}/cli/commands.cpp" "if (form.link.failure()) return 1\nreason = form.LogMemo.last_line()\n")
file(WRITE "${tree}/app/qt/window.cpp" "form.lbl_version.changed = [] {}\n")
run_check(FALSE)

# The same decisions made from the outcome; the log shown where it is shown.
file(WRITE "${tree}/cli/commands.cpp" "if (outcome.failed()) return 1\nreason = outcome.cause\n")
file(WRITE "${tree}/app/qt/window.cpp" "// shows the labels\n")
file(WRITE "${tree}/cli/console.cpp" "watch(form.LogMemo)\n")
run_check(TRUE)
file(REMOVE_RECURSE "${tree}")
