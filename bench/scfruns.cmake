# Whole-run SCF benchmarks against psi4 (scripts; they run the built korvid through korvid-run):
#   scf_vs_psi4_run         RHF/6-31G(d) wall times and energies on 61, 156 and 308 basis functions
#   scf_iterations_run      iterations to convergence on the small reference molecules
#   scf_direct_scaling_run  direct SCF on 1, 2, 4 and 8 processes, 156 to 612 basis functions
# Converger and guess: pass options through KORVID_BENCH_ARGS, e.g. "--conv diis --guess huckel".
set(KORVID_BENCH_ARGS "" CACHE STRING "Options passed to the whole-run SCF benchmark scripts")
separate_arguments(korvid_bench_args UNIX_COMMAND "${KORVID_BENCH_ARGS}")
foreach(script scf_vs_psi4 scf_iterations scf_direct_scaling)
  add_custom_target(${script}_run
    COMMAND ${PROJECT_SOURCE_DIR}/bench/${script}.sh --build ${PROJECT_BINARY_DIR} ${korvid_bench_args}
    DEPENDS korvid pxjkick
    USES_TERMINAL)
endforeach()
