# End-to-end tests: a Windows test driver that runs the real setup program in a throwaway prefix.
file(GLOB e2e_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/*_test.cpp)
add_executable(e2e_tests ${e2e_test_sources} ${PROJECT_SOURCE_DIR}/tests/e2e/harness.cpp)
target_link_libraries(e2e_tests PRIVATE quillon_win GTest::gtest_main GTest::gmock gdi32)
target_include_directories(e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(e2e_tests PRIVATE QUILLON_BUILD_DIR="${CMAKE_BINARY_DIR}")
set_target_properties(e2e_tests PROPERTIES CROSSCOMPILING_EMULATOR ${fresh_prefix_runner})
# The driver runs the setup program and the fakes; build them with it.
add_dependencies(e2e_tests quillon-setup fake_tool)
gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "e2e."
  PROPERTIES TIMEOUT 300 ENVIRONMENT "QUILLON_FAKE_TOOL=${fake_tool_exe}")
