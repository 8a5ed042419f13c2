# Tries check_layers.cmake on a small tree of its own: an include that
# reaches up must fail the check, naming the file and the layers, whether it
# is written in quotes or in angle brackets; the same tree without it must
# pass, system headers in angle brackets included.
#
# cmake -DWORK_DIR=<scratch folder> -P test_check_layers.cmake

cmake_minimum_required(VERSION 3.22)
set(tree "${WORK_DIR}/layers-tree")
file(REMOVE_RECURSE "${tree}")
file(WRITE "${tree}/README.md" "Layers:\n\n<!-- layers -->\n| layer | uses |\n|---|---|\n"
     "| `platform` | nothing |\n| `engine` | platform |\n| `app` | engine |\n| `app/qt` | app |\n<!-- /layers -->\n")
file(WRITE "${tree}/platform/clock.h" "#pragma once\n")
file(WRITE "${tree}/app/form.h" "#pragma once\n#include \"engine/engine.h\"\n")
file(WRITE "${tree}/app/qt/window.h" "#pragma once\n#include \"app/form.h\"\n#include \"platform/clock.h\"\n")
file(WRITE "${tree}/app/main/main.cpp" "#include \"app/form.h\"\n")
# A header of the project that is in no layer.
file(WRITE "${tree}/extra/notes.h" "#pragma once\n")

function(run_check expect_pass)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DREADME=${tree}/README.md
                          -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(expect_pass AND NOT result EQUAL 0)
    message(FATAL_ERROR "a tree whose includes keep to the layers was refused:\n${errors}")
  endif()
  if(NOT expect_pass)
    if(result EQUAL 0)
      message(FATAL_ERROR "an include that reaches up passed the check")
    endif()
    foreach(expected IN ITEMS "engine/engine.h: \"app/qt/window.h\": engine may not use app/qt"
                              "engine/engine.h: \"app/form.h\": engine may not use app"
                              "platform/clock.h: \"nowhere/x.h\" is in no layer of the table"
                              "engine/engine.cpp: <app/form.h>: engine may not use app"
                              "engine/engine.cpp: <app/qt/window.h>: engine may not use app/qt"
                              "platform/clock.h: <extra/notes.h> is in no layer of the table")
      string(FIND "${errors}" "${expected}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "the check did not say '${expected}':\n${errors}")
      endif()
    endforeach()
  endif()
endfunction()

# Upward, sideways through a deeper layer, and out of every layer; in quotes
# and in angle brackets.
file(WRITE "${tree}/engine/engine.h" "#pragma once\n#include \"platform/clock.h\"\n#include \"app/form.h\"\n"
     "#include \"app/qt/window.h\"\n")
file(WRITE "${tree}/engine/engine.cpp" "#include <engine/engine.h>\n#include <app/form.h>\n"
     "#  include  <app/qt/window.h>\n")
file(WRITE "${tree}/platform/clock.h" "#pragma once\n#include \"nowhere/x.h\"\n#include <extra/notes.h>\n")
run_check(FALSE)

# Down only: app/qt reaches platform through app and engine; app/main is
# part of app. System headers in angle brackets are no layer's.
file(WRITE "${tree}/engine/engine.h" "#pragma once\n#include \"platform/clock.h\"\n#include <vector>\n")
file(WRITE "${tree}/engine/engine.cpp" "#include <engine/engine.h>\n#include <platform/clock.h>\n"
     "#include <QWidget>\n#include <gtest/gtest.h>\n#include <sys/socket.h>\n")
file(WRITE "${tree}/platform/clock.h" "#pragma once\n")
run_check(TRUE)
file(REMOVE_RECURSE "${tree}")
