# The configuration module's generated parts: the settings header written
# from settings.json, and the source that embeds the front-end files and the
# window icon into dorv_core. Included after dorv_core is declared.

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/config/settings.h.in
               ${CMAKE_BINARY_DIR}/generated/config/settings.h @ONLY)

# The start page's files are compressed where the build has a decoder for
# them; the Windows cross-build has none, and embeds them as they are.
if(WIN32)
  set(dorv_compress_embedded OFF)
  target_sources(dorv_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/config/no_brotli.cpp)
else()
  set(dorv_compress_embedded ON)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
  target_sources(dorv_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/config/brotli.cpp)
  target_link_libraries(dorv_core PRIVATE PkgConfig::BROTLI)
endif()

find_program(DORV_BROTLI brotli REQUIRED)

file(GLOB_RECURSE dorv_frontend_files CONFIGURE_DEPENDS ${DORV_FRONTEND_DIR}/*)
set(dorv_embedded_source ${CMAKE_BINARY_DIR}/generated/config/embedded_files.cpp)
add_custom_command(
  OUTPUT ${dorv_embedded_source}
  COMMAND ${CMAKE_COMMAND} -DBROTLI=${DORV_BROTLI} -DCOMPRESS=${dorv_compress_embedded} -DFRONTEND_DIR=${DORV_FRONTEND_DIR}
          -DWINDOW_ICON=${DORV_WINDOW_ICON_FILE} -DOUTPUT=${dorv_embedded_source}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake
  DEPENDS ${dorv_frontend_files} ${DORV_WINDOW_ICON_FILE} ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake
  COMMENT "Embedding the front-end files and the window icon"
  VERBATIM)

target_sources(dorv_core PRIVATE ${dorv_embedded_source})
target_sources(dorv_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/config/start_page.cpp)
