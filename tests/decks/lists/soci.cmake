# Second-order CI (CITYP=FSOCI): the $SODET checks, the space counts and the check run.
if(KORVID_TESTS)
  add_test(NAME deck_soci_inputs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soci_inputs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soci_inputs PROPERTIES LABELS deck TIMEOUT 300)
endif()
