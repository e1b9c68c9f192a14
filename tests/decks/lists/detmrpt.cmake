# Determinant MRPT (MRPT=DETMRPT): one and two reference states of singlet CH2 CAS(2,2), triplet
# CH2 CAS(6,6) with unequal active counts; the $MRMP and $DETPT checks of the input phase; the
# orbital options, process counts and the barycentric relations; the same decks by MC-QDPT.
list(APPEND KORVID_DECKS detmrpt_ch2_s_cas22 detmrpt_ch2_s_2st detmrpt_ch2_t_cas66 detmrpt_ch2_check)
# MRPT=GVVPT: its place-holder program, the run ending on the MCSCF energy.
list(APPEND KORVID_DECKS mrpt_ch2_gvvpt)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA detmrpt_ch2_s_2st:4 detmrpt_ch2_t_cas66:4)
if(KORVID_TESTS)
  add_test(NAME deck_detmrpt_input
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/detmrpt_input.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_detmrpt_input PROPERTIES LABELS deck TIMEOUT 300)
  add_test(NAME deck_detmrpt_routes
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/detmrpt_routes.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_detmrpt_routes PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  add_test(NAME deck_detmrpt_vs_mcqdpt
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/detmrpt_vs_mcqdpt.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_detmrpt_vs_mcqdpt PROPERTIES LABELS deck TIMEOUT 300)
endif()
