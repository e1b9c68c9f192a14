# CASSCF energies: the SOSCF, FOCAS and FULLNR convergers over the determinant CI step (full CI,
# or the general CI over a determinant list), state
# averaging, natural and canonical orbitals, the $MCSCF checks and the iteration limit.
list(APPEND KORVID_DECKS mcscf_water_ekt_rhf mcscf_water_ekt_unconv mcscf_water_cas44 mcscf_water_cas44_c1 mcscf_water_cas88 mcscf_water_cas88_focas
     mcscf_ch2_t_cas66 mcscf_ch2_s_cas22 mcscf_ch2_s_sa22 mcscf_water_cas710 mcscf_err_input mcscf_water_dropc
     mcscf_water_precedence mcscf_water_maxit_iroot mcscf_water_check mcscf_water_quad
     mcscf_water_opt_nocanon mcscf_nh3_c3v_cas66 mcscf_nh3_c3v_split mcscf_ch2_t_fullnr
     mcscf_ch2_t_fullnr_nocore mcscf_ch2_s_fullnr_fcore mcscf_err_fullnr_gradient mcscf_ch2_t_fullnr_linser
     mcscf_ch2_fullnr_nword mcscf_water_cas88_fullnr mcscf_ch2_t_fullnr_check mcscf_water_fullnr mcscf_water_genci_cas44
     mcscf_water_genci_ras mcscf_err_genci_fors mcscf_err_genci_nogen mcscf_ch2_genci_sa22
     mcscf_water_tz_fullnr_passes)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcscf_water_cas44:4 mcscf_ch2_t_cas66:2 mcscf_ch2_t_fullnr:2 mcscf_ch2_t_fullnr:4 mcscf_err_fullnr_novir:2 mcscf_ch2_s_fullnr_fcore:2 mcscf_ch2_t_fullnr_check:2 mcscf_water_tz_fullnr_passes:2)
if(KORVID_TESTS)
  # The routes of the CAS integral transformation, four processes, and the punched natural and
  # canonical orbitals read back.
  add_test(NAME deck_mcscf_routes
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcscf_routes.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mcscf_routes PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The continuum solvents (PCM with its solvers, SS(V)PE) in the macro-iterations, against the
# one-pair GVB function in the same continua.
if(KORVID_TESTS)
  add_test(NAME deck_mcscf_solvent_identities
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcscf_solvent_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Fourteen short runs, four at a time, one with two processes.
  set_tests_properties(deck_mcscf_solvent_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 30)
endif()
