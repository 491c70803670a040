# What is installed and the binary packages CPack makes from it: a ZIP for
# the Windows build with vacora.exe, the LICENSE and the README at its top
# level; a gzipped tarball for the POSIX build with bin/, share/man/ and
# share/doc/vacora/ below one top directory. Packaged executables are
# stripped.
include(GNUInstallDirs)
if(WIN32)
  set(VACORA_INSTALL_BINDIR .)
  set(VACORA_INSTALL_DOCDIR .)
else()
  set(VACORA_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VACORA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vacora)
  # The manual page names the version too.
  configure_file(${PROJECT_SOURCE_DIR}/docs/vacora.1.in ${PROJECT_BINARY_DIR}/vacora.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/vacora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS vacora RUNTIME DESTINATION ${VACORA_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${VACORA_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME "vacora")
set(CPACK_PACKAGE_VENDOR "${VACORA_MAKER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Removes empty subdirectories")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VACORA_HOME_PAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "TGZ")
endif()
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
