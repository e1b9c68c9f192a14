# Auxiliary basis of the grid-free method: generation counted by hand from the parameter tables,
# in check runs; a basis without auxiliary shells equals the run without one; refusals; SCF runs in
# the combined basis, pinned after the checks named in each .expect and in gfdft_aux_identities.sh.
list(APPEND KORVID_DECKS gfaux_water_aux1_check gfaux_methane_aux3_check gfaux_ghost_k_check gfaux_kplus_no_shells
     gfaux_err_three_aux1 gfdft_water_slater_aux3 gfdft_water_blyp_aux1 gfdft_oh_b3lyp_aux1
     gfdft_water_svwn_default_aux gfdft_err_normf_aux3_direct gfdft_oh_svwn_aux3 gfdft_h2pair_blyp_aux3)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gfaux_water_aux1_check:4 gfaux_kplus_no_shells:4 gfdft_water_slater_aux3:4
     gfdft_benzene_blyp_aux3:2)
list(APPEND KORVID_LONG_DECKS gfdft_benzene_blyp_aux3)
if(KORVID_TESTS)
  add_test(NAME deck_gfdft_aux_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gfdft_aux_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gfdft_aux_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 900)
  korvid_long_test(deck_gfdft_aux_identities)
endif()
