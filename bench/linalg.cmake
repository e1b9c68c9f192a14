# Numerical-library benchmark: the wrappers (tftri, mrarbr, gldiag) beside the bare BLAS/LAPACK
# calls at orders 200, 500 and 1000. `cmake --build . --target linalg_bench_run` prints the table.
add_executable(linalg_bench linalg_bench.cpp)
target_link_libraries(linalg_bench PRIVATE korvid_core benchmark::benchmark)
add_custom_target(linalg_bench_run
  COMMAND $<TARGET_FILE:linalg_bench> --benchmark_counters_tabular=true
  DEPENDS linalg_bench
  USES_TERMINAL)
