# The determinant full CI against psi4's detci: `cmake --build . --target det_fci_run` prints the
# table of bench/det_fci.
add_executable(det_fci_bench det_fci_bench.cpp)
target_link_libraries(det_fci_bench PRIVATE korvid_drivers korvid_ci)
add_custom_target(det_fci_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/det_fci --build ${PROJECT_BINARY_DIR}
  DEPENDS det_fci_bench pxjkick
  USES_TERMINAL)
