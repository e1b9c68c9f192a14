# RUNTYP=HESSIAN: semi-numerical Hessians of water (C1 and C2v input) against psi4 and nwchem,
# frequencies of a Hessian read from $HESS (psi4's analytic RHF Hessian of water),
# the thermochemistry of input frequencies, the $VIB restart, and the $FORCE input errors.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hessx.cpp)
  list(APPEND KORVID_DECKS hess_err_efrag hess_water_rdhess hess_water_freq hess_force_vibsiz hess_force_method hess_no_hess
       hess_water_seminum hess_water_seminum_c2v hess_co2_freq hess_water_check
       hess_water_vib_restart hess_water_vib_order hess_water_fullnum hess_water_fullnum_c2v hess_water_fullnum_check
       hess_water_rdhess_d2o hess_water_projct hess_ne_projct hess_water_intcoord hess_water_purify hess_water_partial
       hess_water_decomp_dlc)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_water_rdhess:2 hess_water_seminum_c2v:2 hess_water_fullnum_c2v:4)
endif()
# A fully numerical Hessian restarted from the $VIB2 group of an earlier run.
if(KORVID_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hssful.cpp)
  add_test(NAME deck_hess_fullnum_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/hess_fullnum_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_hess_fullnum_restart PROPERTIES LABELS deck TIMEOUT 240)
  # A semi-numerical Hessian stopped by its time limit among its points, restarted from IRCDATA.
  add_test(NAME deck_hess_timlim_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/hess_timlim_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_hess_timlim_restart PROPERTIES LABELS deck TIMEOUT 240)
endif()
# METHOD=ANALYTIC up to the response step: explicit terms in C2v against psi4, the integral set-up,
# the EXETYP=CHECK flow and the refusal of f shells.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hssana.cpp)
  list(APPEND KORVID_DECKS hess_ana_water_c2v hess_ana_water_direct hess_ana_water_check hess_ana_fshell_test
       hess_ana_water_min hess_ana_water_min_c2v hess_ana_water_polar hess_ana_nh3_min)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_ana_water_c2v:2 hess_ana_water_min_c2v:4 hess_ana_nh3_min:4)
endif()
# The whole analytic Hessian through the other response paths: distributed AO response (1, 2 and 4
# processes), the DIIS solver with static balance (1 and 4 processes), and the distributed path
# with SOLVER=DIIS, which keeps its conjugate gradients (1 and 2).
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hssana.cpp AND EXISTS ${PROJECT_SOURCE_DIR}/response/cprhf.cpp)
  list(APPEND KORVID_DECKS hess_ana_water_aopxj hess_ana_water_diis_loop hess_ana_nh3_aopxj_diis)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_ana_water_aopxj:2 hess_ana_water_aopxj:4 hess_ana_water_diis_loop:4
       hess_ana_nh3_aopxj_diis:2)
endif()
