# The portable code: every src/*.cpp that is not Windows-only (*_win.cpp).
file(GLOB core_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(FILTER core_sources EXCLUDE REGEX "_win\\.cpp$")
add_library(quillon_core STATIC ${core_sources})
target_include_directories(quillon_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${generated_dir})
target_compile_options(quillon_core PRIVATE -Wall -Wextra -Wpedantic)
include(${PROJECT_SOURCE_DIR}/cmake/core-extra.cmake OPTIONAL)

add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Unit tests of the portable code; they run natively and, in the Windows build, under Wine.
file(GLOB unit_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*_test.cpp)
add_executable(unit_tests ${unit_test_sources})
target_link_libraries(unit_tests PRIVATE quillon_core GTest::gtest_main GTest::gmock)
target_compile_definitions(unit_tests PRIVATE QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${test_prefix}")
