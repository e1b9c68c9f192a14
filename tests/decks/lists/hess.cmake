# RUNTYP=HESSIAN: frequencies of a Hessian read from $HESS (psi4's analytic RHF Hessian of water),
# the thermochemistry of input frequencies, and the $FORCE input errors.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/hessx.cpp)
  list(APPEND KORVID_DECKS hess_water_rdhess hess_water_freq hess_force_vibsiz hess_force_method hess_no_hess)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_water_rdhess:2)
endif()
