# The vendor's release command: makes the update key, signs setup programs and publishes them
# to the appcast feed. Native only; it reuses the updater's own feed reader and verifier.
file(GLOB release_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/release/*.cpp)
list(FILTER release_sources EXCLUDE REGEX "/release\\.cpp$")
add_library(quillon_release STATIC ${release_sources})
target_include_directories(quillon_release PUBLIC ${PROJECT_SOURCE_DIR}/tools/release)
target_link_libraries(quillon_release PUBLIC quillon_core PkgConfig::OPENSSL)
target_compile_options(quillon_release PRIVATE -Wall -Wextra -Wpedantic)

add_executable(quillon-release ${PROJECT_SOURCE_DIR}/tools/release/release.cpp)
target_link_libraries(quillon-release PRIVATE quillon_release)
target_compile_options(quillon-release PRIVATE -Wall -Wextra -Wpedantic)
set_target_properties(quillon-release PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Authenticode needs a real PE file to sign; a tiny one is made with MinGW when it is present.
find_program(QUILLON_MINGW_GCC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc)
set(release_test_program "")
if(QUILLON_MINGW_GCC)
  set(release_test_program ${CMAKE_BINARY_DIR}/release-test-program.exe)
  add_custom_command(OUTPUT ${release_test_program}
    COMMAND ${QUILLON_MINGW_GCC} -O1 -s -o ${release_test_program} ${PROJECT_SOURCE_DIR}/tests/release/program.c
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/release/program.c
    COMMENT "Building a small Windows program for the Authenticode tests")
  add_custom_target(release_test_program DEPENDS ${release_test_program})
endif()

file(GLOB release_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/release/*_test.cpp)
if(release_test_sources)
  add_executable(release_tests ${release_test_sources})
  target_link_libraries(release_tests PRIVATE quillon_release GTest::gtest_main)
  target_compile_definitions(release_tests PRIVATE
    QUILLON_RELEASE_EXE="$<TARGET_FILE:quillon-release>"
    QUILLON_RELEASE_TEST_PROGRAM="${release_test_program}")
  add_dependencies(release_tests quillon-release)
  if(TARGET release_test_program)
    add_dependencies(release_tests release_test_program)
  endif()
  gtest_discover_tests(release_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${test_prefix}")
endif()
