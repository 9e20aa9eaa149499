# Run by CPack after it has installed into its staging folder and before it
# builds the .deb (CPACK_PRE_BUILD_SCRIPTS). A plain `cmake --install` puts
# the program, its job keeper and dorv-app/ side by side in bin/; the package
# keeps them together in a folder of their own under lib/ and links the
# program into bin/. The program finds its folder through /proc/self/exe,
# which resolves the link.

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(bin ${root}/bin)
set(folder ${root}/lib/${CPACK_PACKAGE_NAME})
if(NOT EXISTS ${bin}/${CPACK_PACKAGE_NAME})
  message(FATAL_ERROR "deb layout: ${bin}/${CPACK_PACKAGE_NAME} was not installed")
endif()

file(MAKE_DIRECTORY ${folder})
file(GLOB programs RELATIVE ${bin} ${bin}/*)
foreach(name ${programs})
  file(RENAME ${bin}/${name} ${folder}/${name})
endforeach()
file(CREATE_LINK ../lib/${CPACK_PACKAGE_NAME}/${CPACK_PACKAGE_NAME} ${bin}/${CPACK_PACKAGE_NAME} SYMBOLIC)
