# Tests of the configuration, the icons, the Windows resources and the
# package. Included after the tests folder, so dorv_tests exists.

target_compile_definitions(dorv_tests PRIVATE
  "DORV_FRONTEND_DIR=\"${DORV_FRONTEND_DIR}\""
  "DORV_DESKTOP_DIR=\"${PROJECT_SOURCE_DIR}\"")

# The icon files kept in the repository are what the drawings give.
find_program(DORV_RSVG_CONVERT rsvg-convert)
find_program(DORV_ICOTOOL icotool)
if(DORV_RSVG_CONVERT AND DORV_ICOTOOL AND NOT DORV_SANITIZE)
  add_test(NAME resources.icons
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../icons/check.sh)
  set_tests_properties(resources.icons PROPERTIES LABELS resources)
endif()

# The Windows resources compile with mingw-w64's windres, which runs the
# host's C preprocessor: no mingw-w64 compiler is needed. resources_test.cpp
# compiles them again into a folder of its own and reads every field back;
# without windres it skips.
find_program(DORV_WINDRES x86_64-w64-mingw32-windres)
if(DORV_WINDRES)
  add_test(NAME resources.windres
           COMMAND ${DORV_WINDRES} --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E
                   --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
                   --input=${DORV_WINDOWS_RC} --output-format=res
                   --output=${CMAKE_BINARY_DIR}/generated/windows/dorv-desktop.res)
  set_tests_properties(resources.windres PROPERTIES LABELS resources)
endif()
set(windres "")
if(DORV_WINDRES)
  set(windres ${DORV_WINDRES})
endif()
target_compile_definitions(dorv_tests PRIVATE
  "DORV_WINDRES=\"${windres}\""
  "DORV_RC_PREPROCESSOR=\"${CMAKE_C_COMPILER}\""
  "DORV_WINDOWS_RC=\"${DORV_WINDOWS_RC}\"")

# The Debian package: built with CPack into a folder of the test's own, then
# read back and unpacked.
find_program(DORV_DPKG_DEB dpkg-deb)
find_program(DORV_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DORV_GUI AND DORV_DPKG_DEB AND DORV_DESKTOP_FILE_VALIDATE)
  add_test(NAME package.deb
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux/deb_test.sh
                   ${CMAKE_BINARY_DIR} ${DORV_PACKAGE_NAME} ${DORV_VERSION} ${DORV_DESCRIPTION})
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 300)
endif()
