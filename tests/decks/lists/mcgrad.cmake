# Analytic GVB and MCSCF gradients: CASSCF gradients after each converger and on both integral
# paths, GVB pairs and open shells, the identities between them, a geometry search, and the stops.
list(APPEND KORVID_DECKS mcgrad_water_cas44 mcgrad_water_cas44_c1 mcgrad_water_cas44_rys mcgrad_water_cas44_focas
     mcgrad_water_cas44_fullnr mcgrad_ch2_cas22 gvbgrad_ch2_pair gvbgrad_ch2_triplet gvbgrad_water_pairs
     mcgrad_water_opt mcgrad_err_unconv gvbgrad_err_unconv mcgrad_err_sa mcgrad_err_fcore mcgrad_sa_wtsok)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcgrad_water_cas44:4 gvbgrad_water_pairs:4)
list(APPEND KORVID_DECKS mcgrad_ch2_seminum)
if(KORVID_TESTS)
  # The translation sum rule of the GVB and MCSCF gradients.
  add_test(NAME deck_mcgrad_sums COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcgrad_sums.sh ${PROJECT_SOURCE_DIR}
                                         ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mcgrad_sums PROPERTIES LABELS deck TIMEOUT 300)
endif()
