# Reads every #include "folder/..." line under src/ and fails on an include up a floor or
# between two folders of one floor that CMakeLists.txt does not declare as an edge.
# cmake -DSOURCE_DIR=<repo> -DFLOORS=<build>/floors.cmake -P check_floor_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${FLOORS})

set(rank 0)
foreach(floor ${floor_order})
  set(rank_of_${floor} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()
foreach(entry ${floor_table})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 folder)
  list(GET pair 1 floor)
  set(floor_of_${folder} ${floor})
endforeach()

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
  ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.c ${SOURCE_DIR}/src/*.h)
foreach(source ${sources})
  if(NOT source MATCHES "^([^/]+)/")
    continue()  # src/main.cpp stands above every floor
  endif()
  set(from ${CMAKE_MATCH_1})
  if(NOT DEFINED floor_of_${from})
    list(APPEND problems "src/${source}: folder ${from} is on no floor")
    continue()
  endif()
  set(from_floor ${floor_of_${from}})
  file(STRINGS ${SOURCE_DIR}/src/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"/]+)/[^\"]*\"")
      continue()
    endif()
    set(to ${CMAKE_MATCH_1})
    if(to STREQUAL from OR NOT DEFINED floor_of_${to})
      continue()  # the folder itself, or a library's own folder
    endif()
    set(to_floor ${floor_of_${to}})
    if(rank_of_${to_floor} GREATER rank_of_${from_floor})
      list(APPEND problems
        "src/${source}: ${line} reaches up from floor ${from_floor} to floor ${to_floor}")
    elseif(to_floor STREQUAL from_floor AND NOT "${from}:${to}" IN_LIST floor_edges)
      list(APPEND problems
        "src/${source}: ${line} joins ${from} to ${to} on floor ${from_floor}, an edge not declared in its EDGES")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Includes that break the floors of src/:\n${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ include only down their floors or along declared edges")
