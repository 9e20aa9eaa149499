# Writes the C++ source that holds the files compiled into the program: every
# file of the front-end folder, compressed with Brotli where the build has a
# decoder for it (COMPRESS), and the window icon's PNG as it is. Run as a
# build step:
#   cmake -DBROTLI=<brotli tool> -DCOMPRESS=<ON|OFF> -DFRONTEND_DIR=<folder>
#         -DWINDOW_ICON=<png> -DOUTPUT=<source> -P embed_files.cmake

# `variable` becomes a C++ initializer of the file's bytes, 16 to a line.
function(bytes_of file variable)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
  set(${variable} "${hex}" PARENT_SCOPE)
endfunction()

get_filename_component(work ${OUTPUT} DIRECTORY)
file(GLOB_RECURSE files RELATIVE ${FRONTEND_DIR} LIST_DIRECTORIES false ${FRONTEND_DIR}/*)
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(name ${files})
  if(COMPRESS)
    set(compressed ${work}/embedded_${index}.br)
    execute_process(COMMAND ${BROTLI} --quality=11 --stdout ${FRONTEND_DIR}/${name}
                    OUTPUT_FILE ${compressed} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "brotli could not compress ${name}")
    endif()
    bytes_of(${compressed} bytes)
    file(REMOVE ${compressed})
    set(brotli true)
  else()
    bytes_of(${FRONTEND_DIR}/${name} bytes)
    set(brotli false)
  endif()
  file(SIZE ${FRONTEND_DIR}/${name} size)
  string(APPEND arrays "constexpr unsigned char file_${index}[] = {\n    ${bytes}};\n")
  string(APPEND entries "    {R\"dorv(/${name})dorv\", file_${index}, ${size}, ${brotli}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "the front-end folder ${FRONTEND_DIR} holds no file")
endif()
bytes_of(${WINDOW_ICON} icon_bytes)

file(WRITE ${OUTPUT} "// Written by the build (cmake/embed_files.cmake); not to be edited.
#include \"config/embedded.h\"

namespace dorv::embedded {
namespace {

${arrays}
constexpr unsigned char icon[] = {
    ${icon_bytes}};

constexpr EmbeddedFile files[] = {
${entries}};

}  // namespace

std::span<const EmbeddedFile> frontend_files() { return files; }
std::span<const unsigned char> window_icon_png() { return icon; }

}  // namespace dorv::embedded
")
