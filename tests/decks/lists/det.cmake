# Determinant full CI: $CIDET, the states of every spin, the printout, densities and natural
# orbitals, the iteration limit and check runs, GVB orbitals and orbitals read without an SCF.
list(APPEND KORVID_DECKS det_water_c2v det_water_singlets det_water_root3 det_n2_d2h det_n2_c1 det_ch2_sz1 det_ch2_sz0
     det_water_dm2
     det_water_dm2_pures det_water_dm2_mixed det_water_itermx det_water_check det_water_moread det_ch2_gvb)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA det_water_c2v:4 det_water_dm2:2 det_n2_d2h:2 det_ch2_sz0:2)
if(KORVID_TESTS)
  # The files a run leaves (natural orbitals, densities on WORK15 against the integrals), and the
  # table of $CIDET checks.
  add_test(NAME deck_det_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/det_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_det_records PROPERTIES LABELS deck TIMEOUT 300)
  add_test(NAME deck_det_inputs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/det_inputs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_det_inputs PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # A CI again in the kept scratch of an earlier one (determinant, ORMAS and GUGA programs): its
  # vectors start the iterations on 1, 2 and 3 processes from the files of runs on 1 and 2.
  add_test(NAME deck_ci_restart_process_counts
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/ci_restart_process_counts.sh ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR} $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_ci_restart_process_counts PROPERTIES LABELS "deck;parallel" TIMEOUT 300 PROCESSORS 3)
endif()
