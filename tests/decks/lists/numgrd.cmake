# Gradients from energies (NUMGRD=.TRUE.): five-point differences against psi4's analytic gradient
# from C1 and C2v input, the check run, the $VIB2 errors, and the two-point gradient against its
# own definition with separately computed energies, restarted from a $VIB2 group.
list(APPEND KORVID_DECKS numgrd_ch2_uhf_v5 numgrd_ch2_uhf_c2v_v5 numgrd_ch2_check numgrd_err_nvib)
# NUMGRD with methods that have no analytic gradient: coupled cluster, ORMAS CI, an optimisation.
list(APPEND KORVID_DECKS numgrd_water_ccsd numgrd_water_ccsdt numgrd_water_ormas numgrd_water_ccsd_opt)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA numgrd_ch2_uhf_c2v_v5:4)
if(KORVID_TESTS)
  add_test(NAME deck_numgrd_definition_and_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/numgrd_check.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   numgrd_ch2_uhf)
  set_tests_properties(deck_numgrd_definition_and_restart PROPERTIES LABELS deck TIMEOUT 300)
endif()
