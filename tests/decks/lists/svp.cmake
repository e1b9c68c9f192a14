# The SS(V)PE continuum. No peer program has this model, so the decks check limits with
# independent references (Born energy of an ion in a sphere; dielectric constant 1 against psi4's
# gas-phase energies for RHF, UHF, ROHF and GVB) and the printed report; the scripts check the
# identities between runs (methods, solvers, grids, orientation, layers) and the refusals.
list(APPEND KORVID_DECKS svp_li_born_spe svp_water_eps1 svp_oh_uhf_eps1 svp_oh_rohf_eps1 svp_ch2_gvb_eps1)
if(KORVID_TESTS)
  add_test(NAME deck_svp_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/svp_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Eighteen short runs, four at a time: started first.
  set_tests_properties(deck_svp_identities PROPERTIES LABELS "deck" TIMEOUT 600 COST 40)
  add_test(NAME deck_svp_input_errors
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/svp_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  # About half a minute, mostly the closing pause of every run; one case runs two processes.
  set_tests_properties(deck_svp_input_errors PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 40)
endif()
