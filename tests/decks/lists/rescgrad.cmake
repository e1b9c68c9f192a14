# Analytic RESC gradients against central differences of the program's own energies, in the
# uncontracted and the contracted basis; one and four processes; MODEQR=3 in a gradient run. The
# NESC gradient of HCl against extrapolated differences of its energies, C1 and C4v input.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/rescgx.cpp)
  list(APPEND KORVID_DECKS rescgrad_hbr rescgrad_hbr_m3 rescgrad_h2se rescgrad_h2se_m0 rescgrad_br_atom nescgrad_hcl
       nescgrad_hcl_c4v)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA rescgrad_h2se:4 rescgrad_h2se_loop:3 nescgrad_hcl:4)
  if(KORVID_TESTS)
    add_test(NAME deck_rescgrad_central_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_central_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} rescgrad_hbr rescgrad_h2se rescgrad_h2se_m0)
    set_tests_properties(deck_rescgrad_central_differences PROPERTIES LABELS deck TIMEOUT 900)
    korvid_long_test(deck_rescgrad_central_differences)
  endif()
endif()
