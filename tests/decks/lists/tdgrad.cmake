# Analytic gradients of closed-shell TDHF and TDDFT excited states: the Z-vector, the relaxed
# densities, the excited-state properties, the gradient terms, the refusals.
list(APPEND KORVID_DECKS tdgrad_water_tdhf tdgrad_water_tdhf_s3 tdgrad_water_check tdgrad_water_noconv
     tdgrad_water_tdhf_triplet tdgrad_err_pbe tdgrad_h2co_opt
     tdgrad_water_b3lyp tdgrad_water_svwn tdgrad_water_blyp tdgrad_water_tdder tdgrad_water_b3lyp_fine
     tdgrad_water_lcblyp)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tdgrad_water_tdhf:4 tdgrad_water_tdhf_s3:4 tdgrad_water_b3lyp:4)
# The dictionary records of the gradient preparation, and the gradient through other paths (C1
# input, direct integrals, four processes).
if(KORVID_TESTS)
  add_test(NAME deck_tdgrad_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/tdgrad_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_tdgrad_records PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The end of the formaldehyde S1 search against a fresh single point there.
if(KORVID_TESTS)
  add_test(NAME deck_tdgrad_opt
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/tdgrad_opt.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_tdgrad_opt PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The functionals without third derivatives refuse the gradient.
if(KORVID_TESTS)
  add_test(NAME deck_tdgrad_refusals
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/tdgrad_refusals.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_tdgrad_refusals PROPERTIES LABELS deck TIMEOUT 300)
endif()
