# GoogleTest for the unit tests: an installed GoogleTest for the native build,
# else its sources (Debian's googletest package puts them in
# /usr/src/googletest; the cross build always builds them). With neither,
# the tool is built without the unit tests. Sets VACORA_UNIT_TESTS.
set(VACORA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built when no installed GoogleTest serves the build")
set(VACORA_UNIT_TESTS OFF)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
  if(GTest_FOUND AND TARGET GTest::gtest_main)
    set(VACORA_UNIT_TESTS ON)
  endif()
endif()

if(NOT VACORA_UNIT_TESTS AND EXISTS ${VACORA_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VACORA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(VACORA_UNIT_TESTS ON)
endif()

if(NOT VACORA_UNIT_TESTS)
  message(STATUS "GoogleTest not found (no installed package, no sources in "
                 "${VACORA_GTEST_SOURCE_DIR}): building the tool without the unit tests")
endif()
