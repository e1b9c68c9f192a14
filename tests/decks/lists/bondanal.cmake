# The bonding analysis (RUNTYP=BONDANAL): the valence space of water and ammonia, localized,
# oriented into quasi-atomic orbitals and analysed from the SCF density or a valence CI.
list(APPEND KORVID_DECKS bondanal_water_scf bondanal_water_cisdt bondanal_nh3 bondanal_water_check)
# The orientation and the valence CI on several processes print the same tables.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA bondanal_water_scf:4 bondanal_water_cisdt:4)
if(KORVID_TESTS)
  # The full valence CI equals a one-space ORMAS run, and every density holds the valence electrons.
  add_test(NAME deck_bondanal_same COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/bondanal_same.sh ${PROJECT_SOURCE_DIR}
                                           ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_bondanal_same PROPERTIES LABELS deck TIMEOUT 300)
  # The run's checks: each stops with its message before the SCF.
  add_test(NAME deck_bondanal_input COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/bondanal_input.sh ${PROJECT_SOURCE_DIR}
                                            ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_bondanal_input PROPERTIES LABELS deck TIMEOUT 300)
endif()
