# Reads src/config/settings.json, the one place where the program's identity
# and version are set down, into DORV_* variables. Included before project()
# so that the project's own version comes from it too. From here the values
# reach the C++ context (settings.h), the .desktop entry, the Windows
# resources and the Debian package.

set(DORV_SETTINGS_FILE ${CMAKE_CURRENT_LIST_DIR}/../src/config/settings.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DORV_SETTINGS_FILE})
file(READ ${DORV_SETTINGS_FILE} dorv_settings)

macro(dorv_setting variable)
  string(JSON ${variable} GET "${dorv_settings}" ${ARGN})
endmacro()

# A JSON array of strings: the CMake list, its length and a C++ initializer.
function(dorv_string_list prefix)
  string(JSON count LENGTH "${dorv_settings}" ${ARGN})
  set(items "")
  set(cxx "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON item GET "${dorv_settings}" ${ARGN} ${index})
      list(APPEND items "${item}")
      list(APPEND cxx "R\"dorv(${item})dorv\"")
    endforeach()
  endif()
  list(JOIN cxx ", " cxx)
  set(${prefix} "${items}" PARENT_SCOPE)
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
  set(${prefix}_CXX "${cxx}" PARENT_SCOPE)
endfunction()

dorv_setting(DORV_PRODUCT_NAME productName)
dorv_setting(DORV_VERSION version)
dorv_setting(DORV_IDENTIFIER identifier)
dorv_setting(DORV_CONTENT_SECURITY_POLICY contentSecurityPolicy)
dorv_setting(DORV_FRONTEND_FOLDER frontendFolder)
dorv_setting(DORV_PACKAGE_NAME package packageName)
dorv_setting(DORV_DESCRIPTION package description)
dorv_string_list(DORV_ICONS icons)
dorv_string_list(DORV_WINDOWS windows)
dorv_string_list(DORV_CAPABILITIES capabilities)
dorv_string_list(DORV_AUTHORS package authors)

# major.minor.patch, then an optional -pre-release and +build metadata.
set(semver "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(-([0-9A-Za-z.-]+))?(\\+([0-9A-Za-z.-]+))?$")
if(NOT DORV_VERSION MATCHES "${semver}")
  message(FATAL_ERROR "settings.json: version \"${DORV_VERSION}\" is not a semantic version")
endif()
set(DORV_VERSION_MAJOR ${CMAKE_MATCH_1})
set(DORV_VERSION_MINOR ${CMAKE_MATCH_2})
set(DORV_VERSION_PATCH ${CMAKE_MATCH_3})
set(DORV_VERSION_PRE_RELEASE "${CMAKE_MATCH_5}")
set(DORV_VERSION_BUILD_METADATA "${CMAKE_MATCH_7}")

# The publisher is the middle label of the reverse-domain identifier.
string(REPLACE "." ";" identifier_labels "${DORV_IDENTIFIER}")
list(GET identifier_labels 1 DORV_PUBLISHER)

get_filename_component(DORV_FRONTEND_DIR ${CMAKE_CURRENT_LIST_DIR}/../${DORV_FRONTEND_FOLDER} ABSOLUTE)
# The window icon is the first icon of the package, its 32 px image.
list(GET DORV_ICONS 0 window_icon)
get_filename_component(DORV_WINDOW_ICON_FILE ${CMAKE_CURRENT_LIST_DIR}/../${window_icon} ABSOLUTE)
