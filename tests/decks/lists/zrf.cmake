# The Onsager reaction field. No peer program has this model, so the scripts check the closed forms
# (the Born term of an ion), the Kirkwood bounds, the limits (DIELEC=1, RADIUS alone), the
# identities between runs (difference Fock builds, GVB against ROHF, two processes), the gradients
# against central differences of the energies, an optimisation, and the refusals.
if(KORVID_TESTS)
  add_test(NAME deck_zrf_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/zrf_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_zrf_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 30)
  add_test(NAME deck_zrf_input_errors
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/zrf_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_zrf_input_errors PROPERTIES LABELS "deck" TIMEOUT 600 COST 20)
  add_test(NAME deck_zrf_gradients
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/zrf_gradients.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Twenty short runs, four at a time, and one of four processes.
  set_tests_properties(deck_zrf_gradients PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 30)
endif()
