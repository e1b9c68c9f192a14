# RUNTYP=RAMAN: dipole and polarizability derivatives from finite electric fields, the Raman
# activities of the normal-coordinate analysis.
list(APPEND KORVID_DECKS raman_err_nohess raman_err_numgrd raman_err_input raman_err_scf)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA raman_err_nohess:2)
if(KORVID_TESTS)
  foreach(case water fields tensors others)
    add_test(NAME deck_raman_${case}
             COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/raman_runs.py ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${case})
    set_tests_properties(deck_raman_${case} PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
  set_tests_properties(deck_raman_water PROPERTIES LABELS "deck;parallel")
endif()
