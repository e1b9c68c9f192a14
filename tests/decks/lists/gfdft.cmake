# Grid-free DFT: no peer has the method, so the decks pin korvid's own values after the checks of
# the unit tests (libint2 overlaps, functional definitions) and of gfdft_identities.sh.
list(APPEND KORVID_DECKS gfdft_water_svwn gfdft_water_svwn_nintmx gfdft_water_blyp_three gfdft_oh_b3lyp gfdft_water_check gfdft_water_maxit2
     gfdft_err_three_aux0 gfdft_err_word gfdft_benzene_blyp_three gfdft_water10_blyp
     gfdft_benzene_blyp_d6h)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gfdft_water_svwn:4 gfdft_oh_b3lyp:2 gfdft_water_blyp_three:2 gfdft_water10_blyp:4)
# Grid-free gradients: RHF with and without the AUX3 basis, the closed-shell UHF equal to the RHF,
# and the AUX3 gradient against central differences of the grid-free energies.
list(APPEND KORVID_DECKS gfdft_water_svwn_aux3_grad gfdft_water_svwn_aux3_ugrad gfdft_water_svwn_grad)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gfdft_water_svwn_aux3_grad:2)
if(KORVID_TESTS)
  add_test(NAME deck_gfdft_gradient_differences
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gfdft_gradient_differences.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gfdft_gradient_differences PROPERTIES LABELS deck TIMEOUT 600)
  add_test(NAME deck_gfdft_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gfdft_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gfdft_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 900)
  korvid_long_test(deck_gfdft_identities)
endif()
