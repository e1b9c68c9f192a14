# RUNTYP=GRADEXTR: the JJH walk along the stretch of H2 against hand and psi4 values, the mode
# sign rule, and a bad $GRADEX; the SR walks' turning points (HCN <-> HNC saddle point) and
# symmetry-breaking bifurcation (water's symmetric stretch), checked against their own paths
# and from a start moved by 1e-6 bohr.
list(APPEND KORVID_DECKS gradextr_h2_jjh gradextr_h2_reverse gradextr_bad_method gradextr_water_sr gradextr_h2_sr
     gradextr_hcn_turning gradextr_water_bifurcation)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gradextr_h2_jjh:2 gradextr_water_sr:2 gradextr_hcn_turning:2
     gradextr_water_bifurcation:2)
if(KORVID_TESTS)
  add_test(NAME deck_gradextr_verdicts
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gradextr_verdicts.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gradextr_verdicts PROPERTIES LABELS deck TIMEOUT 300)
  # Bad $GRADEX values, a Hessian with seven zero modes, a zero mode followed, a start that is not
  # stationary, EXETYP=CHECK.
  add_test(NAME deck_gradextr_input
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gradextr_input.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gradextr_input PROPERTIES LABELS deck TIMEOUT 300)
  # Water: SR along the symmetric stretch on the curve; JJH along the bend with DPRED halved
  # twice, steps of DPRED and points closing on the curve.
  add_test(NAME deck_gradextr_water_walks
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gradextr_water_walks.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gradextr_water_walks PROPERTIES LABELS deck TIMEOUT 300)
  # RESTAR=.TRUE. from the records a walk's hand-over to the Newton-Raphson search left.
  add_test(NAME deck_gradextr_restart
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/gradextr_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gradextr_restart PROPERTIES LABELS deck TIMEOUT 300)
endif()
