# The layer check itself: a clean tree passes, and each kind of reach fails
# with a line that names the file.
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# name | file | its include | what the failure names ("" when the tree passes)
set(cases
  "clean|startup/startup.cpp|close_flow/close_flow.h|"
  "core names an edition|supervisor/launch.cpp|platform/linux/spawn_support.h|may not include platform/linux/"
  "shared platform names an edition|platform/job.cpp|platform/windows/win32.h|may not include platform/windows/"
  "one edition names the other|platform/linux/shell.cpp|platform/windows/win32.h|may not include platform/windows/"
  "core reaches up its order|supervisor/watch.cpp|close_flow/close_flow.h|may not include close_flow/"
  "platform reaches the core|platform/shell.cpp|config/config.h|may not include config/"
  "common reaches the platform|common/text.cpp|platform/file.h|may not include platform/"
  "an include without its folder|platform/linux/job_keeper.cpp|job_protocol.h|without its folder"
)

set(failed "")
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 include)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  set(tree ${WORK}/layers-test/${name})
  file(REMOVE_RECURSE ${tree})
  # Every file of the tree includes what it may, so only the case's own
  # include can fail it.
  file(WRITE ${tree}/common/text.h "#pragma once\n")
  file(WRITE ${tree}/platform/linux/own.h "#include \"platform/linux/own.h\"\n#include \"common/text.h\"\n")
  file(WRITE ${tree}/main/main.cpp "#include \"startup/startup.h\"\n#include \"platform/shell.h\"\n")
  file(WRITE ${tree}/${file} "// a case\n#include \"${include}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCES=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failed "\n  ${name}: failed a clean tree:\n${output}")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failed "\n  ${name}: passed")
  elseif(NOT output MATCHES "${file}" OR NOT output MATCHES "${expected}")
    string(APPEND failed "\n  ${name}: failed without naming ${file} and '${expected}':\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/layers-test)

if(failed)
  message(FATAL_ERROR "the layer check is wrong:${failed}")
endif()
message(STATUS "the layer check: every case as expected")
