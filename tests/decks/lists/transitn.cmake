# Transition moments between CI states (RUNTYP=TRANSITN): the $TRANST checks and summary, the
# orbital sets, and the CI states of water CAS-CI(4,4) against psi4 (one and two orbital sets,
# UPPREN), and a degenerate pair of BH.
list(APPEND KORVID_DECKS transitn_water_cas44 transitn_water_cas44_two_sets transitn_water_cas44_uppren
     transitn_water_cas44_c2v transitn_water_cas44_c2v_nosym transitn_bh_degenerate)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA transitn_water_cas44_two_sets:4 transitn_water_cas44_c2v:4)
if(KORVID_TESTS)
  # The checks of $TRANST and the options summary, a table of cases.
  add_test(NAME deck_transitn_input_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/transitn_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_transitn_input_errors PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS AND Python3_FOUND)
  # The orbital sets: $VEC cards, their checks, and corresponding orbitals of rotated sets.
  add_test(NAME deck_transitn_orbitals
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/transitn_orbitals.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_transitn_orbitals PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS AND Python3_FOUND)
  # The moment tables of water CAS-CI(4,4) against psi4, the relations of every pair, the punch,
  # and one process against four.
  add_test(NAME deck_transitn_moments
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/decks/transitn_moments.py ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_transitn_moments PROPERTIES LABELS deck TIMEOUT 300)
endif()
