# Molecular-mechanics models in QM/MM energy runs: the n-butane energy report with IMOMM and
# SIMOMM links (also on two and four processes), the same QM molecule alone, and the refusals of
# the structure, keyword, parameter-file and link input; n-butane and ethanol with van der Waals
# pairs, partial charges and bond dipoles. QM/MM optimisations: with every MM term off the coupled
# energy is the QM molecule's; coupled gradients with the environment relaxed; full IMOMM and
# SIMOMM optimisations and one with a constraint of its own; a reaction-path step; a saddle search
# from a semi-numerical Hessian; a semi-numerical Hessian of coupled gradients (the IMOMM
# optimisation also on four processes, the gradients and the Hessian on two or four); the
# refusals of uncoupled run types, analytic Hessians, COORD=CART and IMOMM without spare
# primitives; n-butane with Urey-Bradley springs; ethanol in implicit water (GBSA); an FMO2
# gradient on the QM region of a SIMOMM model (ethanol and two methanols).
list(APPEND KORVID_DECKS mm_butane_imomm mm_butane_simomm mm_butane_qmonly mm_butane_feldor
     mm_err_noprm mm_err_undefined mm_err_connect mm_err_natom mm_err_nofelkey mm_err_link_both
     mm_err_link_noqm mm_err_link_nobond mm_err_link_repeat mm_err_link_many mm_err_link_qm101 mm_err_link_gap mm_err_link_outside mm_err_nzvar mm_err_runtyp mm_err_lights
     mm_butane_nonbonded mm_ethanol_nonbonded mm_opt_identity_imomm mm_opt_identity_simomm
     mm_grad_imomm mm_grad_simomm mm_opt_imomm mm_opt_imomm_frozen mm_err_hessian mm_err_imomm_nzvar
     mm_hess_imomm mm_err_coord mm_opt_simomm mm_sad_imomm
     mm_irc_imomm mm_butane_urey mm_methanol_water_polar mm_ethanol_gbsa mm_grad_gbsa
     mm_fmo_simomm)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mm_butane_imomm:2 mm_butane_imomm:4 mm_err_undefined:2 mm_butane_feldor:2 mm_butane_nonbonded:4 mm_opt_imomm:4
     mm_grad_imomm:2 mm_grad_simomm:4 mm_hess_imomm:2 mm_fmo_simomm:2)
if(KORVID_TESTS)
  # Stops of the molecular-mechanics set-up from mutated decks: each ends with its reason, the
  # package's stop line and the run's abnormal termination (status 143).
  add_test(NAME deck_mm_feldor_stops
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mm_feldor_stops.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mm_feldor_stops PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # FMO runs on the QM region of a SIMOMM model: the QM part against an FMO run of its own, the MM
  # part and a one-fragment run against differences and the plain SIMOMM run, energy and
  # optimisation runs on 1 and 2 processes, the refusals of IMOMM and of a Hessian.
  add_test(NAME deck_mm_fmo_simomm_checks
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/mm_fmo_simomm.py ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mm_fmo_simomm_checks PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
