# The layer check itself: a clean tree passes, each reach a layer may make
# passes, and each kind of reach it may not fails with a line that names the
# file.
#   cmake -DCHECK=<layers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# name | file | its include (put in quotes, or a system header's <...> as it
# is) | what the failure names ("" when the tree passes)
set(cases
  "clean|startup/startup.cpp|close_flow/close_flow.h|"
  "core names an edition|supervisor/launch.cpp|platform/linux/spawn_support.h|may not include platform/linux/"
  "shared platform names an edition|platform/job.cpp|platform/windows/win32.h|may not include platform/windows/"
  "one edition names the other|platform/linux/shell.cpp|platform/windows/win32.h|may not include platform/windows/"
  "core reaches up its order|supervisor/watch.cpp|close_flow/close_flow.h|may not include close_flow/"
  "platform reaches the core|platform/shell.cpp|config/config.h|may not include config/"
  "common reaches the platform|common/text.cpp|platform/file.h|may not include platform/"
  "an include without its folder|platform/linux/job_keeper.cpp|job_protocol.h|without its folder"
  "the standard library in the core|supervisor/watch.cpp|<condition_variable>|"
  "the Brotli decoder in config|config/brotli.cpp|<brotli/decode.h>|"
  "an engine in its edition|platform/linux/web_view.h|<webkit2/webkit2.h>|"
  "the OS in its edition|platform/windows/socket.cpp|<winsock2.h>|"
  "core includes an engine|supervisor/launch.cpp|<gtk/gtk.h>|may not include the system header <gtk/gtk.h>"
  "core includes the OS|close_flow/close_flow.cpp|<windows.h>|may not include the system header <windows.h>"
  "core includes the C library's own header|startup/startup.cpp|<unistd.h>|may not include the system header <unistd.h>"
  "core includes config's decoder|supervisor/control.cpp|<brotli/decode.h>|may not include the system header <brotli/decode.h>"
  "the entry includes GLib|main/main.cpp|<glib.h>|may not include the system header <glib.h>"
  "common includes the OS|common/text.cpp|<sys/stat.h>|may not include the system header <sys/stat.h>"
  "shared platform includes the OS|platform/job.cpp|<unistd.h>|may not include the system header <unistd.h>"
  "one edition includes the other's OS|platform/linux/shell.cpp|<windows.h>|may not include the system header <windows.h>"
  "one edition includes the other's engine|platform/windows/web_view.cpp|<gtk/gtk.h>|may not include the system header <gtk/gtk.h>"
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
  file(WRITE ${tree}/common/text.h "#pragma once\n#include <string>\n")
  file(WRITE ${tree}/platform/linux/own.h "#include \"platform/linux/own.h\"\n#include \"common/text.h\"\n#include <gtk/gtk.h>\n")
  file(WRITE ${tree}/platform/windows/own.h "#include <windows.h>\n#include <WebView2.h>\n")
  file(WRITE ${tree}/config/brotli.cpp "#include <brotli/decode.h>\n#include <cstdint>\n")
  file(WRITE ${tree}/main/main.cpp "#include \"startup/startup.h\"\n#include \"platform/shell.h\"\n#include <vector>\n")
  if(NOT include MATCHES "^<")
    set(include "\"${include}\"")
  endif()
  file(WRITE ${tree}/${file} "// a case\n#include ${include}\n")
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
