# Restarts from the dictionary file.
if(KORVID_TESTS)
  # A run killed with SIGKILL in mid-SCF, restarted with GUESS=MOSAVED from the scratch it left.
  add_test(NAME deck_rhf_water_killed
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/rhf_water_killed.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_rhf_water_killed PROPERTIES LABELS deck TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
