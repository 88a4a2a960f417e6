# Installation and packages.
#
#   cmake --install build [--prefix DIR]     the program and ng2orv(1)
#   cd build && cpack                        a .deb, or from a Windows cross
#                                            build a .zip with ng2orv.exe
include(GNUInstallDirs)

if(WIN32)
  # A Windows installation is one folder: the program and the README.
  install(TARGETS ng2orv RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
else()
  install(TARGETS ng2orv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/ng2orv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ng2orv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ng2orv developers")
set(CPACK_PACKAGE_CONTACT "The ng2orv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts Norton Guides help databases into Orvanta help source")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ng2orv reads a Norton Guides database (NAME.ng) and writes its topics as\n"
    "Orvanta help source (NAME) together with a batch file (NAME.bat) that\n"
    "compiles the additional source files with ngc and links the guide with ngml.\n"
    "A damaged database stops the run with a numbered error.")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ng2orv-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtime libraries, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
