# The Windows resources (icon, manifest, version information), written from
# settings.json. A Windows build compiles them into the program; elsewhere
# the tests compile them with mingw-w64's windres and read them back
# (cmake/tests.cmake).

foreach(icon ${DORV_ICONS})
  if(icon MATCHES "\\.ico$")
    get_filename_component(DORV_ICON_ICO_FILE ${CMAKE_CURRENT_LIST_DIR}/../${icon} ABSOLUTE)
  endif()
endforeach()
if(NOT DORV_ICON_ICO_FILE)
  message(FATAL_ERROR "settings.json lists no .ico icon")
endif()
get_filename_component(DORV_MANIFEST_FILE
                       ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/dorv-desktop.manifest ABSOLUTE)
set(DORV_WINDOWS_RC ${CMAKE_BINARY_DIR}/generated/windows/dorv-desktop.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/dorv-desktop.rc.in ${DORV_WINDOWS_RC}
               @ONLY)

if(WIN32 AND TARGET dorv-desktop)
  target_sources(dorv-desktop PRIVATE ${DORV_WINDOWS_RC})
endif()
