# CI singles: $CIS input, the Davidson and full diagonalisations, the state analysis, transition
# properties and natural orbitals.
list(APPEND KORVID_DECKS cis_water_c1_ae cis_water_c2v cis_water_triplet cis_water_dets cis_water_full
     cis_water_direct cis_water_allstates cis_h2co cis_h2co_triplet_ae cis_err_input cis_err_rohf cis_water_ndavit1
     cis_water_cisprp cis_water_cisvec cis_err_cisvec cis_err_nstate cis_water_check
     cis_water_incore cis_nh3_c3v cis_err_degenerate)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA cis_water_c1_ae:4 cis_water_direct:4 cis_water_dets:4 cis_err_input:2 cis_water_cisvec:4 cis_err_cisvec:2)
# Analytic gradients of CIS states.
list(APPEND KORVID_DECKS cis_grad_water_c1_ae cis_grad_water_triplet_ae cis_grad_water_fc cis_grad_water_dets
     cis_grad_water_fc_t1_direct cis_opt_water_steps cis_opt_water_clobbr cis_grad_h2co_fc cis_grad_h2co_ae
     cis_grad_h2co_ae_diis cis_grad_h2co_triplet cis_grad_h2co_ae_direct)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA cis_grad_water_c1_ae:4 cis_grad_water_fc_t1_direct:4 cis_grad_h2co_ae:4
     cis_grad_h2co_ae_direct:4 cis_grad_h2co_triplet:4)
# The dictionary records of the CIS densities: no energy-weighted density after an energy run.
if(KORVID_TESTS)
  add_test(NAME deck_cis_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cis_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_cis_records PROPERTIES LABELS deck TIMEOUT 300)
endif()
