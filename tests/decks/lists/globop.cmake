# RUNTYP=GLOBOP: Monte Carlo walks of a four-water fragment cluster against single points of the
# geometries they print, their schedules and files, one walk on 4 processes, and the refusals.
if(KORVID_TESTS)
  add_test(NAME deck_globop
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/globop.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # About forty short fragment-only runs, four at a time, one of them on 4 processes.
  set_tests_properties(deck_globop PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 20)
endif()
