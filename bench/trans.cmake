# The integral transformation against psi4's conventional MP2 transformation:
# `cmake --build . --target trans_vs_psi4_run` prints the table of bench/trans_vs_psi4.sh.
add_executable(trans_bench trans_bench.cpp)
target_link_libraries(trans_bench PRIVATE korvid_drivers korvid_ci)
add_custom_target(trans_vs_psi4_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/trans_vs_psi4.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS trans_bench pxjkick
  USES_TERMINAL)
