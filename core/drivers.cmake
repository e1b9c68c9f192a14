# Run-type dispatch, energy and gradient drivers, wave-function dispatch. They call into the
# integral, SCF and method areas, which themselves build on korvid_core, so they form a library of
# their own above those areas rather than a part of korvid_core.
korvid_add_area(drivers
  SOURCES brnchx.cpp driver_steps.cpp energx.cpp wfn.cpp method_off_forms.cpp
  DEPS korvid_mp2 korvid_derivatives korvid_properties korvid_scf korvid_integrals korvid_input korvid_core)

korvid_add_test(core_drivers_test SOURCES tests/drivers_test.cpp DEPS korvid_drivers LABELS unit)

# Runs stopped before the dispatch, and a gradient run up to its first missing method.
if(KORVID_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/tests/decks/run-deck.sh)
  foreach(deck drivers_tdhf_mp2 drivers_tdhf drivers_genci drivers_out_of_time drivers_gradient_fragonly
               drivers_energy_road drivers_gradient_road)
    add_test(NAME deck_${deck}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/run-deck.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${PROJECT_SOURCE_DIR}/tests/decks/${deck})
    set_tests_properties(deck_${deck} PROPERTIES LABELS deck TIMEOUT 120)
  endforeach()
  add_test(NAME deck_drivers_genci_np2
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/run-deck.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${PROJECT_SOURCE_DIR}/tests/decks/drivers_genci 2)
  set_tests_properties(deck_drivers_genci_np2 PROPERTIES LABELS "deck;parallel" TIMEOUT 120)
  add_test(NAME deck_drivers_gradient_road_np2
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/run-deck.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${PROJECT_SOURCE_DIR}/tests/decks/drivers_gradient_road 2)
  set_tests_properties(deck_drivers_gradient_road_np2 PROPERTIES LABELS "deck;parallel" TIMEOUT 120)
endif()
