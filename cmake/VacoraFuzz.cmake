# The libFuzzer targets (clang only): scripts/fuzz.sh builds and runs them.
option(VACORA_FUZZ "Build the fuzz targets (clang, libFuzzer, ASan, UBSan)" OFF)
if(VACORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VACORA_FUZZ needs clang (libFuzzer)")
endif()
set(VACORA_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# vacora_fuzz_coverage(lib ...): the libraries whose code the fuzzers steer by.
function(vacora_fuzz_coverage)
  if(VACORA_FUZZ)
    foreach(lib ${ARGN})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link ${VACORA_FUZZ_SANITIZERS})
    endforeach()
  endif()
endfunction()

# vacora_add_fuzz(NAME name SOURCE file.cc LIBS lib ...): one fuzz target.
function(vacora_add_fuzz)
  if(NOT VACORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;SOURCE" "LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCE})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer ${VACORA_FUZZ_SANITIZERS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer ${VACORA_FUZZ_SANITIZERS})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
endfunction()
