# What is installed and the binary packages CPack makes from it: a ZIP for
# the Windows build with vacora.exe, the LICENSE, the README, the JSON
# report's schema and the shell
# completions (completions/) at its top level; for the POSIX build a gzipped
# tarball named with the architecture, holding bin/, share/man/,
# share/doc/vacora/ and the completions below share/ under one top
# directory, and a Debian package of the same files below /usr. Packaged
# executables are stripped; on Linux the packaged one is the static build.
# Every file in the packages carries the time VACORA_SOURCE_DATE_EPOCH, so
# the same source packs to the same bytes.
include(GNUInstallDirs)
set(VACORA_COMPLETIONS_DIR ${PROJECT_BINARY_DIR}/completions)
if(WIN32)
  set(VACORA_INSTALL_BINDIR .)
  set(VACORA_INSTALL_DOCDIR .)
  install(FILES ${VACORA_COMPLETIONS_DIR}/vacora.bash ${VACORA_COMPLETIONS_DIR}/_vacora
                ${VACORA_COMPLETIONS_DIR}/vacora.fish ${VACORA_COMPLETIONS_DIR}/vacora.ps1
          DESTINATION completions)
else()
  set(VACORA_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VACORA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vacora)
  # The manual page names the version and states the number notation; it is
  # installed compressed, without a name or time in the gzip header.
  configure_file(${PROJECT_SOURCE_DIR}/docs/vacora.1.in ${PROJECT_BINARY_DIR}/vacora.1 @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/vacora.1.gz
    COMMAND sh -c "gzip -9nc vacora.1 >vacora.1.gz"
    DEPENDS ${PROJECT_BINARY_DIR}/vacora.1
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  add_custom_target(manual ALL DEPENDS ${PROJECT_BINARY_DIR}/vacora.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/vacora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion, zsh and fish look. zsh looks in the vendor
  # directory below /usr (a distribution's packages) and in site-functions
  # below any other prefix (/usr/local), so the prefix of the install
  # decides; the Debian package installs below /usr, the tarball below its
  # top directory.
  install(FILES ${VACORA_COMPLETIONS_DIR}/vacora.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vacora)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(vacora_zsh_dir vendor-completions)
    else()
      set(vacora_zsh_dir site-functions)
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${vacora_zsh_dir}\"
         TYPE FILE FILES \"${VACORA_COMPLETIONS_DIR}/_vacora\")")
  install(FILES ${VACORA_COMPLETIONS_DIR}/vacora.fish
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
endif()
if(VACORA_STATIC)
  install(TARGETS vacora_static RUNTIME DESTINATION ${VACORA_INSTALL_BINDIR})
else()
  install(TARGETS vacora RUNTIME DESTINATION ${VACORA_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/report.schema.json
        DESTINATION ${VACORA_INSTALL_DOCDIR})
# The notices of the libraries that a static executable carries: on Windows
# (always static) those of mingw-w64's runtime, winpthreads and GCC's
# libraries; on Linux, when the packaged executable is static, those of glibc
# (with the text of its licence) and GCC's libraries.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/third-party/windows.txt
          DESTINATION ${VACORA_INSTALL_DOCDIR} RENAME THIRD-PARTY-NOTICES.txt)
elseif(VACORA_STATIC)
  file(READ ${PROJECT_SOURCE_DIR}/docs/third-party/linux.txt notices)
  file(READ ${PROJECT_SOURCE_DIR}/docs/third-party/LGPL-2.1.txt lgpl)
  file(WRITE ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES "${notices}${lgpl}")
  install(FILES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES DESTINATION ${VACORA_INSTALL_DOCDIR})
endif()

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
  set(CPACK_GENERATOR "TGZ;DEB")
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" VACORA_SYSTEM)
  set(CPACK_PACKAGE_FILE_NAME
      "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${VACORA_SYSTEM}-${CMAKE_SYSTEM_PROCESSOR}")
  # The Debian package: vacora_1.0.0_amd64.deb.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VACORA_MAKER} <vacora@${VACORA_HOME_HOST}>")
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # The first line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vacora lists a directory tree, walks it deepest first and removes each
directory that is empty at its turn, so whole empty branches vanish in
one run. It reports every attempt and a summary. A preview (-n) shows
what would go.")
  # A static executable needs nothing; a dynamic one what dpkg-shlibdeps finds.
  if(NOT VACORA_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # Debian's own files in the package's doc directory (copyright, changelog).
  configure_file(${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake.in
                 ${PROJECT_BINARY_DIR}/DebianDocs.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/DebianDocs.cmake)
endif()
# Read by cpack at packing time: the fixed file time, and UTC for the ZIP's
# local-time stamps.
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackTimes.cmake.in
               ${PROJECT_BINARY_DIR}/CPackTimes.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackTimes.cmake)
# The archives' writer that normalises owners and modes (cmake's own when
# there is no python3).
find_program(VACORA_PACK_PYTHON NAMES python3)
if(NOT VACORA_PACK_PYTHON)
  set(VACORA_PACK_PYTHON "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/SortedArchive.cmake.in
               ${PROJECT_BINARY_DIR}/SortedArchive.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/SortedArchive.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
