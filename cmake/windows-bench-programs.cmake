# Benchmark programs of tools/bench.sh that run under Wine; built only on request.
# The start-up peer of "--print-build": static, GUI subsystem, prints "4".
add_executable(bench_print_build_peer WIN32 EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/print_build_peer.c)
set_target_properties(bench_print_build_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_peak_memory EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/peak_memory_win.cpp)
target_link_options(bench_peak_memory PRIVATE -municode)
target_link_libraries(bench_peak_memory PRIVATE psapi)
set_target_properties(bench_peak_memory PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_verify_timing EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/verify_timing.cpp)
target_link_libraries(bench_verify_timing PRIVATE quillon_core)
set_target_properties(bench_verify_timing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_inflate_timing EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/inflate_timing.cpp)
target_link_libraries(bench_inflate_timing PRIVATE quillon_core)
set_target_properties(bench_inflate_timing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The same, importing the system DLLs that the setup program imports.
add_executable(bench_print_build_imports WIN32 EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/print_build_imports.c)
target_link_libraries(bench_print_build_imports PRIVATE advapi32 ole32 oleaut32 shell32 user32)
set_target_properties(bench_print_build_imports PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
