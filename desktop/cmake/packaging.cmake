# Linux desktop integration (the .desktop entry, hicolor icons and AppStream
# metadata, installed by `cmake --install`), the Node.js the program carries,
# its documentation, and the Debian package made by CPack (`make package`).
# Every name, the version and the description come from settings.json.

include(GNUInstallDirs)
get_filename_component(linux_packaging ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux ABSOLUTE)
set(generated ${CMAKE_BINARY_DIR}/generated/linux)

# The maintainer writes from the domain the identifier is built on
# (app.dorv.desktop: dorv.app).
string(REPLACE "." ";" identifier_labels "${DORV_IDENTIFIER}")
list(GET identifier_labels 0 top_level)
set(DORV_MAINTAINER "${DORV_PUBLISHER} <${DORV_PUBLISHER}@${DORV_PUBLISHER}.${top_level}>")

# The changelog's latest entry dates this release: the manual page, the
# AppStream release and the copyright year follow it. An entry for another
# version means the version went up without one of its own.
file(STRINGS ${linux_packaging}/changelog changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^${DORV_PACKAGE_NAME} \\(${DORV_VERSION}\\) ")
  message(WARNING "packaging/linux/changelog has no entry for ${DORV_PACKAGE_NAME} ${DORV_VERSION} at its top")
endif()
foreach(line ${changelog_lines})
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day 0${CMAKE_MATCH_1})
    set(month_name ${CMAKE_MATCH_2})
    set(DORV_COPYRIGHT_YEAR ${CMAKE_MATCH_3})
    string(REGEX MATCH "..$" day ${day})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${month_name} month)
    math(EXPR month "${month} + 101")
    string(SUBSTRING ${month} 1 2 month)
    set(DORV_RELEASE_DATE ${DORV_COPYRIGHT_YEAR}-${month}-${day})
    break()
  endif()
endforeach()
if(NOT DORV_RELEASE_DATE)
  message(FATAL_ERROR "packaging/linux/changelog: no dated entry")
endif()

# GTK names the window class after the program, first letter in capitals.
string(SUBSTRING ${DORV_PACKAGE_NAME} 0 1 first)
string(SUBSTRING ${DORV_PACKAGE_NAME} 1 -1 rest)
string(TOUPPER ${first} first)
set(DORV_WM_CLASS ${first}${rest})

set(DORV_DESKTOP_ENTRY ${generated}/${DORV_PACKAGE_NAME}.desktop)
configure_file(${linux_packaging}/dorv-desktop.desktop.in ${DORV_DESKTOP_ENTRY} @ONLY)
set(DORV_METAINFO ${generated}/${DORV_IDENTIFIER}.metainfo.xml)
configure_file(${linux_packaging}/app.dorv.desktop.metainfo.xml.in ${DORV_METAINFO} @ONLY)

if(DORV_GUI)
  install(FILES ${DORV_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${DORV_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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

  # The program's own Node.js, in node/ beside it, where it looks first.
  # Fetched by the build rather than at configure time, and kept out of bin/:
  # there the build's own program would find it and stop using the Node.js
  # it is given (DORV_NODE or the PATH).
  set(bundled_node ${CMAKE_BINARY_DIR}/bundled-node/node)
  set(node_dist ${PROJECT_SOURCE_DIR}/../scripts/node-dist.sh)
  add_custom_command(
    OUTPUT ${bundled_node}
    COMMAND ${CMAKE_COMMAND} -DFETCH=${node_dist} -DSTRIP=${CMAKE_STRIP} -DOUTPUT=${bundled_node}
            -P ${linux_packaging}/bundled_node.cmake
    DEPENDS ${node_dist} ${linux_packaging}/bundled_node.cmake
    COMMENT "Fetching the Node.js the program carries"
    VERBATIM)
  add_custom_target(dorv_bundled_node ALL DEPENDS ${bundled_node})
  install(PROGRAMS ${bundled_node} DESTINATION ${CMAKE_INSTALL_BINDIR}/node)

  # The copyright file: the program's own terms, then Node.js's licence as
  # Node.js ships it, one space in, its blank lines as " .".
  set(DORV_NODE_LICENSE /usr/share/doc/nodejs/LICENSE CACHE FILEPATH
      "Node.js's licence file, from the nodejs package of the same major version")
  if(NOT EXISTS ${DORV_NODE_LICENSE})
    message(FATAL_ERROR "Node.js's licence is needed for the package's copyright file: "
                        "${DORV_NODE_LICENSE} is missing (give it as -DDORV_NODE_LICENSE)")
  endif()
  execute_process(COMMAND sed -e "s/[[:space:]]*$//" -e "s/^$/./" -e "s/^/ /" ${DORV_NODE_LICENSE}
                  OUTPUT_VARIABLE DORV_NODE_LICENSE_TEXT OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DORV_NODE_LICENSE})
  configure_file(${linux_packaging}/copyright.in ${generated}/copyright @ONLY)

  # The changelog and the manual page, compressed as Debian wants them: the
  # most, and with no name or time in the header, so that two builds agree.
  string(TOUPPER ${DORV_PACKAGE_NAME} DORV_MAN_TITLE)
  configure_file(${linux_packaging}/dorv-desktop.1.in ${generated}/${DORV_PACKAGE_NAME}.1 @ONLY)
  configure_file(${linux_packaging}/changelog ${generated}/changelog COPYONLY)
  foreach(document ${generated}/${DORV_PACKAGE_NAME}.1 ${generated}/changelog)
    add_custom_command(
      OUTPUT ${document}.gz
      COMMAND gzip -9nkf ${document}
      DEPENDS ${document}
      VERBATIM)
    list(APPEND compressed ${document}.gz)
  endforeach()
  add_custom_target(dorv_package_documents ALL DEPENDS ${compressed})

  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${DORV_PACKAGE_NAME})
  install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${doc})
  install(FILES ${generated}/${DORV_PACKAGE_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  configure_file(${linux_packaging}/lintian-overrides.in ${generated}/lintian-overrides @ONLY)
  install(FILES ${generated}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ${DORV_PACKAGE_NAME})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DORV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${DORV_VERSION})
set(CPACK_PACKAGE_VENDOR ${DORV_PUBLISHER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${DORV_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION "O ${DORV_PRODUCT_NAME} Desktop inicia o servidor Node.js local do
${DORV_PRODUCT_NAME}, espera que ele fique pronto e mostra a sua interface em
uma janela própria (GTK e WebKitGTK). Enquanto a janela está aberta, ele
mantém o servidor no ar e o reinicia se ele cair; ao fechar a janela,
encerra o servidor com segurança.

O pacote traz o seu próprio Node.js 20.")
set(CPACK_PACKAGE_CONTACT "${DORV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# What the binaries link against, the bundled Node.js among them, as
# dpkg-shlibdeps works it out from the libraries' own symbol files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# And xdg-open, through which a link reaches the person's browser where the
# desktop names none for its scheme (a bare window manager, BROWSER set).
set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
# The dictionary of the language the program speaks, for the spelling in
# text fields; the person's other languages are theirs to add.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS hunspell-pt-br)
set(CPACK_PRE_BUILD_SCRIPTS ${linux_packaging}/deb_layout.cmake)
include(CPack)
