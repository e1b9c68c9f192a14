# One-electron integral benchmark: S, T and V of a 27-water cluster in 6-31G(d) (513 functions),
# korvid's shell-pair code beside libint2's one-body engine in the same run.
# `cmake --build . --target integrals_bench_run` prints the table and the ratio.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BENCH_LIBINT2 QUIET IMPORTED_TARGET libint2)
endif()
if(BENCH_LIBINT2_FOUND)
  add_executable(integrals_bench integrals_oneint_bench.cpp)
  target_link_libraries(integrals_bench PRIVATE korvid_integrals PkgConfig::BENCH_LIBINT2 benchmark::benchmark)
  target_compile_options(integrals_bench PRIVATE -Wno-stringop-overread)
  add_custom_target(integrals_bench_run
    COMMAND $<TARGET_FILE:integrals_bench> --benchmark_counters_tabular=true
    DEPENDS integrals_bench
    USES_TERMINAL)
  # Two-electron integrals per second by quartet class, korvid beside libint2, with a ratio table.
  # The shells of the tests' libint2 view (integrals/tests/libint_map.h) are made by libint_ref.cpp.
  add_executable(integrals_eri_bench integrals_eri_bench.cpp ${PROJECT_SOURCE_DIR}/integrals/tests/libint_ref.cpp)
  target_link_libraries(integrals_eri_bench PRIVATE korvid_integrals PkgConfig::BENCH_LIBINT2 benchmark::benchmark)
  target_compile_options(integrals_eri_bench PRIVATE -Wno-stringop-overread)
  target_compile_definitions(integrals_eri_bench PRIVATE
                             KORVID_ERICFMT_PATH="${PROJECT_SOURCE_DIR}/integrals/data/ericfmt.dat")
  add_custom_target(integrals_eri_bench_run
    COMMAND $<TARGET_FILE:integrals_eri_bench> --benchmark_min_time=0.2 --benchmark_repetitions=7
            --benchmark_enable_random_interleaving=true
    DEPENDS integrals_eri_bench
    USES_TERMINAL)
else()
  message(STATUS "libint2 not found: the one-electron integral benchmark is not built")
endif()
