# Installation and packages.
#
#   cmake --install build [--prefix DIR]     the program, ng2orv(1) and the
#                                            documents
#   cd build && cpack                        a .deb, or from a Windows cross
#                                            build a .zip with ng2orv.exe
include(GNUInstallDirs)

set(NG2ORV_MAINTAINER "ng2orv developers <ng2orv@users.noreply.github.com>")

if(WIN32)
  # A Windows installation is one folder: the program, the README, the
  # licence and the changelog.
  install(TARGETS ng2orv RUNTIME DESTINATION .)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
else()
  # As Debian lays it out: the manual page and the changelog compressed,
  # the licence as the copyright file (cmake/DocFiles.cmake writes them).
  set(docs ${CMAKE_BINARY_DIR}/doc)
  add_custom_command(
    OUTPUT ${docs}/ng2orv.1.gz ${docs}/changelog.gz ${docs}/copyright
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT_DIR=${docs}
            "-DMAINTAINER=${NG2ORV_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/DocFiles.cmake
    DEPENDS man/ng2orv.1 CHANGELOG.md LICENSE cmake/DocFiles.cmake
    COMMENT "Compressing the manual page and the changelog, writing the copyright file"
    VERBATIM)
  add_custom_target(ng2orv_docs ALL
    DEPENDS ${docs}/ng2orv.1.gz ${docs}/changelog.gz ${docs}/copyright)

  install(TARGETS ng2orv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${docs}/ng2orv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${docs}/changelog.gz ${docs}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The one tag of lintian's that does not hold, with its reason.
  install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ng2orv)
endif()

set(CPACK_PACKAGE_NAME ng2orv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ng2orv developers")
set(CPACK_PACKAGE_CONTACT "${NG2ORV_MAINTAINER}")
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
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NG2ORV_MAINTAINER}")
  # The C and C++ runtime libraries, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
