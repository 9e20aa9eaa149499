# The layers of the program's sources and what each may include: common
# (text, results, values) at the bottom, the platform services over the OS
# above it, the core (configuration, startup, supervision, close flow) above
# both, and the entry on top. Run in script mode at every build that touches a
# source (see CMakeLists.txt); an include that reaches up fails the build.
#
#   cmake -DSOURCES=<desktop/src> -DSTAMP=<file> -P layers.cmake
cmake_minimum_required(VERSION 3.25)

set(core_folders config supervisor startup close_flow)
set(may_include_common common)
set(may_include_platform common platform)
set(may_include_core common platform ${core_folders})

set(failures "")
foreach(layer common platform core)
  if(layer STREQUAL "core")
    set(folders ${core_folders})
  else()
    set(folders ${layer})
  endif()
  foreach(folder ${folders})
    file(GLOB_RECURSE files ${SOURCES}/${folder}/*.h ${SOURCES}/${folder}/*.cpp ${SOURCES}/${folder}/*.in)
    foreach(file ${files})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" target "${line}")
        if(NOT target IN_LIST may_include_${layer})
          file(RELATIVE_PATH name ${SOURCES} ${file})
          string(APPEND failures "\n  ${name} (${layer}) includes ${target}/: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "a layer includes from a layer above it:${failures}")
endif()
file(TOUCH ${STAMP})
