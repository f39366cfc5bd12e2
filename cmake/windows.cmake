# Windows build: the setup program, its Win32 tests and the end-to-end tests under Wine.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# Static runtime: the setup program must import nothing but system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
set(test_prefix "windows.")
include(${PROJECT_SOURCE_DIR}/cmake/core.cmake)

file(GLOB win_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*_win.cpp ${PROJECT_SOURCE_DIR}/src/win/*.cpp)
list(FILTER win_sources EXCLUDE REGEX "/main_win\\.cpp$")
add_library(quillon_win STATIC ${win_sources})
target_link_libraries(quillon_win PUBLIC quillon_core)
target_compile_options(quillon_win PRIVATE -Wall -Wextra)
# Only libraries that Windows keeps among its known DLLs are imported; any other system
# DLL is loaded at run time from System32 (see system_library_win.h).
target_link_libraries(quillon_win PUBLIC kernel32 user32 advapi32 shell32 ole32 oleaut32 uuid)

# Recording stand-ins for schtasks, netsh, taskkill and curl, installed in every throwaway prefix.
add_executable(fake_tool ${PROJECT_SOURCE_DIR}/tests/e2e/fakes/fake_tool.cpp)
target_link_options(fake_tool PRIVATE -municode)
set(fake_tool_exe ${CMAKE_BINARY_DIR}/fake_tool.exe)
set_target_properties(fake_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(fresh_prefix_runner ${PROJECT_SOURCE_DIR}/tests/wine/run-in-fresh-prefix.sh)

file(GLOB windows_fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows-*.cmake)
foreach(fragment IN LISTS windows_fragments)
  include(${fragment})
endforeach()

# The executable's manifest, version resource and icon.
configure_file(${PROJECT_SOURCE_DIR}/src/setup.manifest.in ${generated_dir}/setup.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/setup.rc.in ${generated_dir}/setup.rc @ONLY)

add_executable(quillon-setup WIN32 ${PROJECT_SOURCE_DIR}/src/main_win.cpp ${generated_dir}/setup.rc)
set_target_properties(quillon-setup PROPERTIES OUTPUT_NAME Quillon-Host-Setup RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Stripped: the symbols would only make the download larger.
target_link_options(quillon-setup PRIVATE -municode -s)
target_link_libraries(quillon-setup PRIVATE quillon_win)
if(TARGET quillon_payload)
  target_link_libraries(quillon-setup PRIVATE quillon_payload)
endif()
if(TARGET setup_icon)
  add_dependencies(quillon-setup setup_icon)
endif()

# In-process tests of the Win32 code.
file(GLOB win_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/win/*_test.cpp)
if(win_test_sources)
  add_executable(win_tests ${win_test_sources})
  target_link_libraries(win_tests PRIVATE quillon_win GTest::gtest_main GTest::gmock)
  target_compile_definitions(win_tests PRIVATE QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUILLON_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # Each test case gets a throwaway prefix: these tests change the machine.
  set_target_properties(win_tests PROPERTIES CROSSCOMPILING_EMULATOR ${fresh_prefix_runner})
  gtest_discover_tests(win_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${test_prefix}"
    PROPERTIES TIMEOUT 180 ENVIRONMENT "QUILLON_FAKE_TOOL=${fake_tool_exe}")
endif()
