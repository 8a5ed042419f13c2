# Fails when a source file includes a header of a layer it may not use.
#
# The table of layers lives in the README, under "Project layout", between
# the lines "<!-- layers -->" and "<!-- /layers -->": each line names a layer
# (a folder) and the layers it uses directly. A layer may include its own
# headers and those of every layer it uses, directly or through others.
# Includes in quotes and in angle brackets are both checked; an include in
# angle brackets is the project's own when its folder is a layer's or the
# file is in the tree, else a system header (<vector>, <QWidget>) and free.
# A subfolder that is not a layer of its own (cli/main) belongs to its parent.
#
# cmake -DSOURCE_DIR=<tree> -DREADME=<README.md> [-DSTAMP=<file>] -P check_layers.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR OR NOT README)
  message(FATAL_ERROR "check_layers: SOURCE_DIR and README are needed")
endif()

file(STRINGS "${README}" readme_lines)
set(in_table FALSE)
set(layers)
foreach(line IN LISTS readme_lines)
  if(line MATCHES "^<!-- layers -->")
    set(in_table TRUE)
  elseif(line MATCHES "^<!-- /layers -->")
    set(in_table FALSE)
  elseif(in_table AND line MATCHES "^\\| *`([a-z0-9/]+)` *\\|([^|]*)\\|")
    set(layer "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "[a-z0-9/]+" uses "${CMAKE_MATCH_2}")
    list(REMOVE_ITEM uses "nothing")
    list(APPEND layers "${layer}")
    string(REPLACE "/" "_" key "${layer}")
    set(uses_${key} ${uses})
  endif()
endforeach()
if(NOT layers)
  message(FATAL_ERROR "check_layers: no table of layers in ${README}")
endif()

# The layer a folder belongs to: the longest layer name it starts with.
function(layer_of folder out)
  set(best "")
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    string(LENGTH "${best}" best_length)
    if((folder STREQUAL layer OR folder MATCHES "^${layer}/") AND length GREATER best_length)
      set(best "${layer}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every layer a layer may include: itself and all it uses, followed down.
foreach(layer IN LISTS layers)
  string(REPLACE "/" "_" key "${layer}")
  set(reach "${layer}")
  set(queue ${uses_${key}})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST layers)
      message(FATAL_ERROR "check_layers: '${layer}' uses '${next}', which is not in the table")
    endif()
    if(NOT next IN_LIST reach)
      list(APPEND reach "${next}")
      string(REPLACE "/" "_" next_key "${next}")
      list(APPEND queue ${uses_${next_key}})
    endif()
  endwhile()
  set(reach_${key} ${reach})
endforeach()

set(faults)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    layer_of("${folder}" own)
    if(NOT own STREQUAL layer)
      continue()  # a deeper layer's file, checked with that layer
    endif()
    string(REPLACE "/" "_" key "${layer}")
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(include IN LISTS includes)
      if(include MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(header "${CMAKE_MATCH_1}")
        set(shown "\"${header}\"")
        set(ours TRUE)
      elseif(include MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        # <vector>, <QWidget>, <gtest/gtest.h> come from the system; a
        # header of the project's own folders is checked however it is
        # written.
        set(header "${CMAKE_MATCH_1}")
        set(shown "<${header}>")
        set(ours FALSE)
      else()
        continue()
      endif()
      get_filename_component(header_folder "${header}" DIRECTORY)
      layer_of("${header_folder}" target)
      if(NOT ours AND (NOT target STREQUAL "" OR (EXISTS "${SOURCE_DIR}/${header}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${header}")))
        set(ours TRUE)
      endif()
      if(NOT ours)
        continue()
      elseif(target STREQUAL "")
        list(APPEND faults "${source}: ${shown} is in no layer of the table")
      elseif(NOT target IN_LIST reach_${key})
        list(APPEND faults "${source}: ${shown}: ${layer} may not use ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers in the README's \"Project layout\":\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
