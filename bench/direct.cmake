# One direct Fock build at several process counts: `cmake --build . --target scf_direct_fock_run`
# prints wall time and parallel efficiency for about 150 and 300 basis functions.
add_executable(scf_direct_fock_bench scf_direct_fock_bench.cpp)
korvid_test_support()
target_link_libraries(scf_direct_fock_bench PRIVATE korvid_scf korvid_test_support)
add_custom_target(scf_direct_fock_run
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scf_direct_fock.sh ${CMAKE_BINARY_DIR}
  DEPENDS scf_direct_fock_bench pxjkick
  USES_TERMINAL)
