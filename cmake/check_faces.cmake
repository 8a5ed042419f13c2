# Fails when a face decides an outcome from what was shown instead of from
# the operation's outcome.
#
# The faces (cli/, app/qt/, app/win32/) format the one outcome value that each
# programmer operation returns. They never read the link's failure, and only
# the files that display the log read it at all; connections are learned
# from the session, not from the labels.
#
# cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P check_faces.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_faces: SOURCE_DIR is needed")
endif()

# Each rule: a pattern, the files that may use it (relative to SOURCE_DIR,
# ',' between them, or "none"), and why.
set(rules
  "[.>]failure\\(\\)|the operation judges the link's failure, the face reads the Outcome|none"
  "LogMemo|the log is for showing, an outcome is read from the Outcome|cli/console.cpp,app/qt/main_window.cpp,app/win32/main_window.cpp"
  "last_line\\(|the log is for showing, an outcome is read from the Outcome|cli/console.cpp,cli/log_follower.cpp,cli/log_follower.h"
  "lbl_[a-z_]+\\.changed|connections are told by the session, not by the labels|app/qt/main_window.cpp,app/win32/main_window.cpp")

set(faults)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/cli/*.h" "${SOURCE_DIR}/cli/*.cpp"
     "${SOURCE_DIR}/app/qt/*.h" "${SOURCE_DIR}/app/qt/*.cpp" "${SOURCE_DIR}/app/win32/*.h" "${SOURCE_DIR}/app/win32/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 pattern)
    list(GET parts 1 why)
    list(GET parts 2 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
    if(source IN_LIST allowed)
      continue()
    endif()
    foreach(line IN LISTS lines)
      if(line MATCHES "${pattern}")
        string(STRIP "${line}" shown)
        list(APPEND faults "${source}: ${shown}\n    (${why})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "A face reads what an outcome is made of:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
