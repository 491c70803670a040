# Test registration shared by every directory.
#
# In the Windows build CTest runs test executables through the
# cross-compiling emulator (Wine) with the build tree's private prefix; the
# `wine` fixture starts one wineserver for the run and stops it afterwards.
set(VACORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

function(vacora_test_properties name)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "WINEPREFIX=${VACORA_WINEPREFIX};WINEDEBUG=-all")
  endif()
endfunction()

# vacora_add_test(NAME name SOURCES a_test.cc ... LIBS lib ...)
# One GoogleTest executable registered as one CTest test.
function(vacora_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  vacora_test_properties(${T_NAME})
endfunction()
