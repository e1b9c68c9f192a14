# SCF for molecular interactions: far-apart fragments give psi4's RHF energy of the pair (stored
# and direct integrals, one and several processes, DIIS or the level shift); NF = MF accepted;
# the iteration limit; the checks of $SCFMI, table-driven.
list(APPEND KORVID_DECKS scfmi_water_far scfmi_water_far_direct scfmi_water_shift scfmi_water_iter1 scfmi_water_scan
     scfmi_heh2_nf_mf)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA scfmi_water_far:4 scfmi_water_far_direct:2)
if(KORVID_TESTS)
  add_test(NAME deck_scfmi_input_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/scfmi_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_scfmi_input_errors PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The hydrogen-bonded water dimer: above its RHF energy, its interaction close to the
# counterpoise-corrected one, the converged orbitals blocked.
if(KORVID_TESTS)
  add_test(NAME deck_scfmi_water_dimer
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/scfmi_dimer_check.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_scfmi_water_dimer PROPERTIES LABELS deck TIMEOUT 300)
endif()
# Orbitals from unit 31 (IGUESS=-999): a start from unit vectors, and the stops for linearly
# dependent blocked orbitals and for an empty file.
if(KORVID_TESTS)
  add_test(NAME deck_scfmi_guess_file
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/scfmi_guess_file.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_scfmi_guess_file PROPERTIES LABELS deck TIMEOUT 300)
endif()
