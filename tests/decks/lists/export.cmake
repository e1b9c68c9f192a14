# Files for outside programs written at the end of a run.
list(APPEND KORVID_DECKS export_aimpac_water export_friend_all export_friend_gaus export_friend_none export_plovak_water export_mirven_water export_mirven_badorb export_mirven_total)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA export_aimpac_water:4 export_friend_all:4 export_plovak_water:4 export_mirven_water:4)
list(APPEND KORVID_DECKS export_rpac_c2v export_rpac_c1)
if(TARGET korvid)
  add_test(NAME export_files_compare COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/export_files.sh ${PROJECT_SOURCE_DIR}
                                             ${PROJECT_BINARY_DIR})
  set_tests_properties(export_files_compare PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The AIMPAC file of CASSCF, GUGA CISD, MP2 and GVB wave functions (and the MIRVEN grids of the
  # CASSCF natural orbitals): the density of the file's orbitals at points against the run's own.
  add_test(NAME deck_aimpac_wavefunctions
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/aimpac_wavefunctions.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_aimpac_wavefunctions PROPERTIES LABELS deck TIMEOUT 180)
endif()
