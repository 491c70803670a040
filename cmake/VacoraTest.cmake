# Test registration shared by every directory.
#
# In the Windows build CTest runs test executables through the
# cross-compiling emulator (Wine) with the build tree's private prefix; the
# `wine` fixture starts one wineserver for the run and stops it afterwards.
include(GoogleTest)
set(VACORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# What every test of the Windows build needs: the wine fixture and the
# prefix. (WINEDEBUG is set by wine-run.sh.)
if(CMAKE_CROSSCOMPILING)
  set(VACORA_WINE_TEST_PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "WINEPREFIX=${VACORA_WINEPREFIX}")
else()
  set(VACORA_WINE_TEST_PROPERTIES)
endif()

function(vacora_test_properties name)
  if(VACORA_WINE_TEST_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${VACORA_WINE_TEST_PROPERTIES})
  endif()
endfunction()

# vacora_add_test(NAME name SOURCES a_test.cc ... LIBS lib ...)
# One GoogleTest executable; each of its cases becomes a CTest test named
# "name.Suite.Case". Nothing is built when GoogleTest is missing.
function(vacora_add_test)
  if(NOT VACORA_UNIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # The cases are listed under Wine when CTest starts, not while the build
    # runs many compilers at once, and with the build tree's prefix.
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR
                 env WINEPREFIX=${VACORA_WINEPREFIX} VACORA_WINE_RETRY=1 ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(mode PRE_TEST)
  else()
    set(mode POST_BUILD)
  endif()
  # The first listing under Wine may have to create the prefix.
  gtest_discover_tests(${T_NAME} TEST_PREFIX ${T_NAME}. DISCOVERY_MODE ${mode} DISCOVERY_TIMEOUT 300
                       PROPERTIES ${VACORA_WINE_TEST_PROPERTIES})
endfunction()
