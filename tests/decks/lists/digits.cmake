# The last printed digits: quantities first order in the density, grid-free convergence, engines.
list(APPEND KORVID_DECKS digits_water_components)
list(APPEND KORVID_DECKS digits_water_grad_rysquad)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA digits_water_grad_rysquad:4)
if(KORVID_TESTS AND Python3_FOUND)
  # The printed distributed multipoles moved to the origin re-sum to psi4's molecular moments
  # within what their five printed decimals allow.
  add_test(NAME deck_digits_dma_resum
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/decks/digits_dma_resum.py ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_digits_dma_resum PROPERTIES LABELS deck TIMEOUT 300)
endif()
list(APPEND KORVID_DECKS digits_water_cis_grad digits_water_cis_dipole)
list(APPEND KORVID_DECKS digits_gf_slater_aux3_c1 digits_gf_slater_aux3_c2v digits_gf_blyp_aux3_c1 digits_gf_blyp_aux3_c2v)
