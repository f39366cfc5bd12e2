# Native build: the portable code with sanitizers, its tests, the reference tests against
# OpenSSL and libsodium, the build-time tools, fuzz targets and benchmarks.
if(QUILLON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
set(test_prefix "native.")
include(${PROJECT_SOURCE_DIR}/cmake/core.cmake)

find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Tests that compare our code with reference libraries; native only.
file(GLOB reference_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/reference/*_test.cpp)
if(reference_test_sources)
  add_executable(reference_tests ${reference_test_sources})
  target_link_libraries(reference_tests PRIVATE quillon_core GTest::gtest_main PkgConfig::OPENSSL PkgConfig::SODIUM)
  target_compile_definitions(reference_tests PRIVATE QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(reference_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${test_prefix}")
endif()

file(GLOB native_fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/native-*.cmake)
foreach(fragment IN LISTS native_fragments)
  include(${fragment})
endforeach()
