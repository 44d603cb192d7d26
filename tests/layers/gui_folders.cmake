# The interface's folders include one another in one direction only: a file
# of src/gui/<folder> may include its own folder and the folders below it,
# never one above it nor a sibling of the same rank. Two folders that include
# each other cannot be built, tested or read one without the other.
#
#   host  <  app  <  control  <  scope, keyer  <  view
#
# host:    windows, GL contexts and fonts; knows no application record.
# app:     the application record, settings, translations, themes, shared
#          widgets; knows no operation.
# control: the operations on the radio, the link's events, the scope's
#          state, the keyer, audio and the network server; draws nothing.
# scope, keyer: the windows of one subsystem each, over their own libraries.
# view:    the other windows, the window table and the frame cycle: the top,
#          which sees every window.
#
# cmake -DGUI_DIR=<src/gui> -P gui_folders.cmake
# Fails naming every include that goes against the order, and every folder
# the order does not place.
cmake_minimum_required(VERSION 3.20)

set(rank_host 0)
set(rank_app 1)
set(rank_control 2)
set(rank_scope 3)
set(rank_keyer 3)
set(rank_view 4)
set(order "host < app < control < scope, keyer < view")

if(NOT IS_DIRECTORY "${GUI_DIR}")
  message(FATAL_ERROR "gui_folders: GUI_DIR '${GUI_DIR}' is not a folder")
endif()

set(faults "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${GUI_DIR} ${GUI_DIR}/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${GUI_DIR}/${folder})
    continue()
  endif()
  if(NOT DEFINED rank_${folder})
    string(APPEND faults "  gui/${folder}: a folder the order does not place\n")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${GUI_DIR} ${GUI_DIR}/${folder}/*.hpp ${GUI_DIR}/${folder}/*.cpp)
  list(SORT sources)
  foreach(source ${sources})
    file(STRINGS ${GUI_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"gui/[^/\"]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"gui/([^/\"]+)/.*$" "\\1" target "${line}")
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED rank_${target})
        string(APPEND faults "  gui/${source} includes gui/${target}, a folder the order does not place\n")
      elseif(NOT rank_${target} LESS rank_${folder})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" header "${line}")
        string(APPEND faults "  gui/${source} includes ${header}: gui/${target} is not below gui/${folder}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "The interface's folders include one another against their order (${order}):\n${faults}")
endif()
message(STATUS "The interface's folders include one another in their order: ${order}")
