# ORMAS determinant CI: CISD with the Davidson+Q estimate, a three-space RAS space in C2v and C1,
# one space and limits that restrict nothing against the full CI, the correlation-energy analysis
# (ANALYS) of a restricted space and of the full CI as three spaces, the $ORMAS checks, and the
# MCSCF whose CI step is the ORMAS CI (one space = CASSCF, two spaces = RASSCF).
list(APPEND KORVID_DECKS ormas_water_cisd ormas_water_ras ormas_water_ras_direct ormas_water_ras_c1 ormas_water_fci
     ormas_water_open ormas_water_analys ormas_water_analys_fci mcscf_ch2_s_ormas mcscf_water_ras_ormas)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA ormas_water_ras:4 ormas_water_cisd:2 ormas_water_analys:2 mcscf_water_ras_ormas:2 mcscf_water_ras_ormas:4)
if(KORVID_TESTS)
  # The analytic gradient of the two-space ORMAS MCSCF against differences of its energies.
  add_test(NAME deck_mcscf_ormas_gradient
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcscf_ormas_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mcscf_ormas_gradient PROPERTIES LABELS deck TIMEOUT 300)
  # The table of $ORMAS checks, the unconverged stop and the check run.
  add_test(NAME deck_ormas_inputs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/ormas_inputs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_ormas_inputs PROPERTIES LABELS deck TIMEOUT 300)
  # The analysis of one space by the full, the general and the ORMAS CI, line by line.
  add_test(NAME deck_analys_same
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/analys_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_analys_same PROPERTIES LABELS deck TIMEOUT 300)
endif()
