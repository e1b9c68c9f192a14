# The conductor-like screening model (COSMO). Its surface and potentials differ from every peer
# program's, so the decks check limits and identities; the script checks the input refusals.
list(APPEND KORVID_DECKS cosmo_water_sto3g cosmo_lina_gradient cosmo_water_blyp cosmo_lina_blyp_gradient)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA cosmo_water_sto3g:2 cosmo_water_blyp:2)
if(KORVID_TESTS)
  add_test(NAME deck_cosmo_input_errors
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/cosmo_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  # Ten short runs, one with two processes.
  set_tests_properties(deck_cosmo_input_errors PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 20)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_cosmo_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/cosmo_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Thirteen short runs, one with two processes: started early.
  set_tests_properties(deck_cosmo_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 30)
endif()
# The analytic gradient: its limits, central differences of the COSMO energy, two processes.
if(KORVID_TESTS)
  add_test(NAME deck_cosmo_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/cosmo_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Twenty-two short runs, four at a time, one with two processes.
  set_tests_properties(deck_cosmo_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 30)
endif()
