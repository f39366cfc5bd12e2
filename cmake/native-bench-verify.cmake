# The verification benchmark. Its figures mean something only without sanitizers:
#   cmake --preset native -B /work/build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLON_SANITIZE=OFF
#   cmake --build /work/build-bench --target verify_bench && /work/build-bench/verify_bench
# In the sanitized preset build it still compiles, and says so when run.
add_executable(verify_bench ${PROJECT_SOURCE_DIR}/bench/verify_bench.cpp)
target_link_libraries(verify_bench PRIVATE quillon_core PkgConfig::OPENSSL)
