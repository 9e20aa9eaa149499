# The layers of the program's sources and what each may include: common
# (text, results, values) at the bottom, the platform services over the OS
# above it, the core above both, and the entry on top. Inside the platform,
# only an edition's own folder names that edition. Inside the core, each
# folder includes only itself and the folders before it: config, then
# supervisor, then close_flow, then startup. Every include names its folder.
# Run in script mode at every build that touches a source (see
# CMakeLists.txt); an include that breaks a rule fails the build.
#
#   cmake -DSOURCES=<desktop/src> -DSTAMP=<file> -P layers.cmake
cmake_minimum_required(VERSION 3.25)

set(core_order config supervisor close_flow startup)
set(editions linux windows)

# What a file in `folder` (its path below the sources, e.g. platform/linux)
# may include, as a list of folders, each with its first part and, for the
# platform, its second.
function(allowed_includes folder out)
  string(REPLACE "/" ";" parts "${folder}")
  list(GET parts 0 top)
  if(top STREQUAL "common")
    set(allowed common)
  elseif(top STREQUAL "platform")
    set(allowed common platform)
    list(LENGTH parts depth)
    if(depth GREATER 1)
      list(GET parts 1 edition)
      list(APPEND allowed platform/${edition})
    endif()
  elseif(top IN_LIST core_order)
    list(FIND core_order ${top} position)
    list(SUBLIST core_order 0 ${position} below)
    set(allowed common platform ${below} ${top})
  else()  # the entry
    set(allowed common platform ${core_order} ${top})
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The folder an include reaches, as allowed_includes names them: the
# platform's edition folders by two parts, anything else by its first.
function(included_folder path out)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 top)
  set(folder ${top})
  list(LENGTH parts depth)
  if(top STREQUAL "platform" AND depth GREATER 2)
    list(GET parts 1 second)
    if(second IN_LIST editions)
      set(folder platform/${second})
    endif()
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB_RECURSE files RELATIVE ${SOURCES} ${SOURCES}/*.h ${SOURCES}/*.cpp ${SOURCES}/*.in)
foreach(name ${files})
  get_filename_component(folder ${name} DIRECTORY)
  if(folder STREQUAL "")
    continue()
  endif()
  allowed_includes(${folder} allowed)
  file(STRINGS ${SOURCES}/${name} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" path "${line}")
    if(NOT path MATCHES "/")
      string(APPEND failures "\n  ${name} includes a file without its folder: ${line}")
      continue()
    endif()
    included_folder(${path} target)
    if(NOT target IN_LIST allowed)
      string(APPEND failures "\n  ${name} (${folder}) may not include ${target}/: ${line}")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "an include breaks the layers:${failures}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
