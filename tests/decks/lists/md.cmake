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
