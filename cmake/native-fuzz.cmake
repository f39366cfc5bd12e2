# Fuzz targets need clang's libFuzzer, so they are built as a separate clang++ project; ctest
# runs each briefly over a scratch copy of its seed corpus (tools/fuzz.sh runs them longer).
find_program(QUILLON_FUZZ_CXX NAMES clang++ clang++-14)
if(NOT QUILLON_FUZZ_CXX)
  message(STATUS "clang++ not found: fuzz targets are not built")
  return()
endif()

include(ExternalProject)
set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzzers
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz
  BINARY_DIR ${fuzz_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${QUILLON_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DQUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DQUILLON_GENERATED_DIR=${generated_dir}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

foreach(target base64 verify feed)
  add_test(NAME native.fuzz.${target}
           COMMAND ${PROJECT_SOURCE_DIR}/tools/fuzz.sh 10 ${fuzz_dir} ${target})
  set_tests_properties(native.fuzz.${target} PROPERTIES TIMEOUT 120 LABELS fuzz)
endforeach()
