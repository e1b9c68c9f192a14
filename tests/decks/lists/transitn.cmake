# Transition moments between CI states (RUNTYP=TRANSITN): the $TRANST checks and summary.
if(KORVID_TESTS)
  # The checks of $TRANST and the options summary, a table of cases.
  add_test(NAME deck_transitn_input_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/transitn_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_transitn_input_errors PROPERTIES LABELS deck TIMEOUT 300)
endif()
