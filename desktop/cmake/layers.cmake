# The layers of the program's sources and what each may include: common
# (text, results, values) at the bottom, the platform services over the OS
# above it, the core above both, and the entry on top. Inside the platform,
# only an edition's own folder names that edition. Inside the core, each
# folder includes only itself and the folders before it: config, then
# supervisor, then close_flow, then startup. Every include names its folder.
# A system header (an include in <>) is held to a list per layer: the core,
# the entry and common take the C++ standard library alone (config also the
# Brotli decoder), so that nothing above the platform is written against an
# OS or an engine; the platform's shared files too, since both editions
# compile them; each edition also takes its own OS and engines.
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

# The headers of C++20's standard library, the C library's among them in
# their <c...> form only: the <....h> form is the C library's own and sits
# beside the OS's headers.
set(standard_library
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare
  complex concepts condition_variable coroutine deque exception execution
  filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map
  memory memory_resource mutex new numbers numeric optional ostream queue
  random ranges ratio regex scoped_allocator semaphore set shared_mutex
  source_location span sstream stack stdexcept stop_token streambuf string
  string_view strstream syncstream system_error thread tuple type_traits
  typeindex typeinfo unordered_map unordered_set utility valarray variant
  vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
  csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype)
# What each edition's own folder adds, by name or, ending in "/", by folder.
# Linux: POSIX and Linux's own calls, GLib and GIO, GTK and GDK, WebKitGTK.
set(linux_headers
  arpa/ dirent.h fcntl.h netinet/ poll.h pthread.h pwd.h signal.h spawn.h sys/
  unistd.h
  gio/ glib.h glib-object.h glib-unix.h gdk/ gtk/ webkit2/)
# Windows: Win32 and its COM, and the WebView2 SDK.
set(windows_headers
  bcrypt.h commctrl.h iphlpapi.h knownfolders.h objbase.h sddl.h shellapi.h
  shlobj.h shlwapi.h shobjidl.h urlmon.h windows.h winsock2.h ws2tcpip.h
  WebView2.h)

# The system headers a file in `folder` may include, as allowed_includes.
function(allowed_system_headers folder out)
  set(allowed ${standard_library})
  string(REPLACE "/" ";" parts "${folder}")
  list(GET parts 0 top)
  list(LENGTH parts depth)
  if(top STREQUAL "config")
    # The embedded start page's files are compressed (cmake/config.cmake).
    list(APPEND allowed brotli/decode.h)
  elseif(top STREQUAL "platform" AND depth GREATER 1)
    list(GET parts 1 edition)
    if(edition IN_LIST editions)
      list(APPEND allowed ${${edition}_headers})
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Whether `path` is one of `allowed`, by name or below a folder of it.
function(system_header_allowed path allowed out)
  foreach(entry ${allowed})
    if(entry MATCHES "/$")
      string(LENGTH "${entry}" length)
      string(SUBSTRING "${path}" 0 ${length} start)
      if(start STREQUAL entry)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(path STREQUAL entry)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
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
  allowed_system_headers(${folder} allowed_system)
  file(STRINGS ${SOURCES}/${name} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX MATCH "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>" system "${line}")
    if(system)
      set(header "${CMAKE_MATCH_1}")
      system_header_allowed("${header}" "${allowed_system}" ok)
      if(NOT ok)
        string(APPEND failures "\n  ${name} (${folder}) may not include the system header <${header}>: ${line}")
      endif()
      continue()
    endif()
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
