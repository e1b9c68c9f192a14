# Analytic gradients of a GUGA CI on RHF orbitals: derivative integrals with the CI densities, the
# Z vector of the CI Lagrangian with the frozen-core multipliers, the relaxed CI density.
list(APPEND KORVID_DECKS cigrad_water_cisd_fc)
list(APPEND KORVID_DECKS cigrad_water_cisd_c1 cigrad_hcl_sbkjc cigrad_water_efield cigrad_water_cisd_opt cigrad_water_numgrd)
if(KORVID_TESTS)
  # The C1 gradient: sums over the atoms, the out-of-memory sorts, four processes, a check run.
  add_test(NAME deck_cigrad_water_checks
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cigrad_water_checks.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cigrad_water_checks PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The refusals: orbitals left out of the table, SOCI and FOCI, a state average, an ROHF reference.
  add_test(NAME deck_cigrad_input_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cigrad_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_cigrad_input_errors PROPERTIES LABELS deck TIMEOUT 300)
endif()
