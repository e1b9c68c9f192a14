# Molecular dynamics (RUNTYP=MD) of QM atoms.
if(KORVID_TESTS)
  # Water from given velocities against psi4's velocity Verlet trajectory, half the step, and the
  # reversed continuation, at one and four processes.
  foreach(np 1 4)
    add_test(NAME deck_md_water_trajectory_np${np}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/md_trajectory.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks ${np})
    set_tests_properties(deck_md_water_trajectory_np${np} PROPERTIES LABELS deck TIMEOUT 600)
  endforeach()
endif()
# The rules of the dynamics whatever the trajectory: $MD errors, draws and rescaling, redraw
# counters, end of equilibration, thermostat kinds, the stop of a run with fragments.
if(KORVID_TESTS)
  foreach(np 1 2)
    add_test(NAME deck_md_rules_np${np} COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/md_rules.py ${PROJECT_SOURCE_DIR} ${np})
    set_tests_properties(deck_md_rules_np${np} PROPERTIES LABELS deck TIMEOUT 600 ENVIRONMENT "KORVID_NO_BUILD=1;KORVID_BUILD=${PROJECT_BINARY_DIR}")
  endforeach()
endif()
