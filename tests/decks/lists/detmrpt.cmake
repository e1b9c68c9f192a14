# Determinant MRPT (MRPT=DETMRPT): the $MRMP and $DETPT checks of the input phase.
if(KORVID_TESTS)
  add_test(NAME deck_detmrpt_input
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/detmrpt_input.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_detmrpt_input PROPERTIES LABELS deck TIMEOUT 300)
endif()
