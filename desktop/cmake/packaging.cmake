# Linux desktop integration (the .desktop entry and hicolor icons, installed
# by `cmake --install`) and the Debian package made by CPack (`make package`).
# Every name, the version and the description come from settings.json.

include(GNUInstallDirs)

# GTK names the window class after the program, first letter in capitals.
string(SUBSTRING ${DORV_PACKAGE_NAME} 0 1 first)
string(SUBSTRING ${DORV_PACKAGE_NAME} 1 -1 rest)
string(TOUPPER ${first} first)
set(DORV_WM_CLASS ${first}${rest})

set(DORV_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/generated/linux/${DORV_PACKAGE_NAME}.desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/linux/dorv-desktop.desktop.in
               ${DORV_DESKTOP_ENTRY} @ONLY)

if(DORV_GUI)
  install(FILES ${DORV_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The package's PNG icons and the hicolor size each stands for.
  foreach(icon_size "icons/32x32.png=32" "icons/128x128.png=128" "icons/128x128@2x.png=256")
    string(REPLACE "=" ";" icon_size ${icon_size})
    list(GET icon_size 0 icon)
    list(GET icon_size 1 size)
    if(NOT icon IN_LIST DORV_ICONS)
      message(FATAL_ERROR "settings.json lists no icon ${icon}")
    endif()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/../${icon}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${DORV_PACKAGE_NAME}.png)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DORV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${DORV_VERSION})
set(CPACK_PACKAGE_VENDOR ${DORV_PUBLISHER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${DORV_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${DORV_PRODUCT_NAME} <${DORV_PUBLISHER}@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the program links against; Node.js may come from elsewhere.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, libgtk-3-0, libglib2.0-0, libbrotli1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS nodejs)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux/deb_layout.cmake)
include(CPack)
