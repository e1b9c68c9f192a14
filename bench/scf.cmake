# Fock build from a stored integral file of a 300-function basis beside a plain read of the same
# file. `cmake --build . --target scf_bench_run` prints integrals per second and the ratio.
add_executable(scf_bench scf_hstar_bench.cpp)
korvid_test_support()
target_link_libraries(scf_bench PRIVATE korvid_scf korvid_test_support benchmark::benchmark)
add_custom_target(scf_bench_run
  COMMAND $<TARGET_FILE:scf_bench> --benchmark_counters_tabular=true
  DEPENDS scf_bench
  USES_TERMINAL)
