# The host-control tests start a small recording program in place of the host.
add_executable(start_recorder WIN32 ${PROJECT_SOURCE_DIR}/tests/win/programs/start_recorder.cpp)
target_link_options(start_recorder PRIVATE -municode)
set_target_properties(start_recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The test targets are defined after the fragments; wire them up at the end.
function(quillon_wire_host_control_tests)
  if(TARGET win_tests)
    add_dependencies(win_tests start_recorder fake_tool)
    target_compile_definitions(win_tests PRIVATE QUILLON_START_RECORDER="${CMAKE_BINARY_DIR}/start_recorder.exe")
  endif()
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests start_recorder)
    target_compile_definitions(e2e_tests PRIVATE QUILLON_START_RECORDER="${CMAKE_BINARY_DIR}/start_recorder.exe")
    # The stand-in host's files, to compare an install with and to run a host from elsewhere.
    if(DEFINED payload_files_dir)
      target_compile_definitions(e2e_tests PRIVATE QUILLON_PAYLOAD_FILES_DIR="${payload_files_dir}")
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL quillon_wire_host_control_tests)
