# Benchmark programs of tools/bench.sh, native; built only on request (not part of the tests).
pkg_check_modules(BENCH_LIBDEFLATE IMPORTED_TARGET libdeflate)
if(BENCH_LIBDEFLATE_FOUND)
  add_executable(bench_deflate EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/deflate_bench.cpp)
  target_link_libraries(bench_deflate PRIVATE quillon_core PkgConfig::BENCH_LIBDEFLATE)
  set_target_properties(bench_deflate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

add_executable(bench_peak_rss EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/peak_rss.cpp)
set_target_properties(bench_peak_rss PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_verify_timing EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/verify_timing.cpp)
target_link_libraries(bench_verify_timing PRIVATE quillon_core)
set_target_properties(bench_verify_timing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_inflate_timing EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/inflate_timing.cpp)
target_link_libraries(bench_inflate_timing PRIVATE quillon_core)
set_target_properties(bench_inflate_timing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# A signed file for bench_verify_timing, made with OpenSSL here and checked in both builds.
add_executable(bench_make_signed_file EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/make_signed_file.cpp)
target_link_libraries(bench_make_signed_file PRIVATE quillon_core PkgConfig::OPENSSL)
set_target_properties(bench_make_signed_file PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
