# RUNTYP=HESSIAN: semi-numerical Hessians of water (C1 and C2v input) against psi4 and nwchem,
# frequencies of a Hessian read from $HESS (psi4's analytic RHF Hessian of water),
# the thermochemistry of input frequencies, the $VIB restart, and the $FORCE input errors.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hessx.cpp)
  list(APPEND KORVID_DECKS hess_water_rdhess hess_water_freq hess_force_vibsiz hess_force_method hess_no_hess
       hess_water_seminum hess_water_seminum_c2v hess_co2_freq hess_water_check
       hess_water_vib_restart hess_water_vib_order)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_water_rdhess:2 hess_water_seminum_c2v:2)
endif()
# METHOD=ANALYTIC up to the response step: explicit terms in C2v against psi4, the integral set-up,
# the EXETYP=CHECK flow and the refusal of f shells.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hssana.cpp)
  list(APPEND KORVID_DECKS hess_ana_water_c2v hess_ana_water_direct hess_ana_water_check hess_ana_fshell_test)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_ana_water_c2v:2)
endif()
