# CEEIS over ORMAS CIs: water from the RHF reference with listed orbital counts, its restart from
# the punched energy table, and the $CEEIS and $CEDATA checks.
list(APPEND KORVID_DECKS ceeis_water ceeis_water_restart)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA ceeis_water:2)
if(KORVID_TESTS)
  add_test(NAME deck_ceeis_inputs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/ceeis_inputs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_ceeis_inputs PROPERTIES LABELS deck TIMEOUT 300)
endif()
