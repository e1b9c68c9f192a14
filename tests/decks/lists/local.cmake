# Orbital localisation ($LOCAL): Boys and population localisations against psi4's Localizer, the
# identification of the localized orbitals and the dipoles and quadrupoles of their charge
# distributions, open shells, symmetry-constrained localisation, the check run and the sweeps
# that give up.
list(APPEND KORVID_DECKS lmo_water_pop lmo_ch2_rohf lmo_ch2_uhf lmo_nh3_symloc lmo_nh3_nolabels)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA lmo_water_pop:4 lmo_ch2_uhf:4 lmo_nh3_symloc:2)
if(KORVID_TESTS)
  # Tables whose rows follow the order the sweeps found, checked row by row.
  foreach(entry "lmo_methane_boys;centroids;4;1.392316" "lmo_water_lcd;lcd;2.225482;1:3,1-2:1,1-3:1")
    list(GET entry 0 deck)
    list(SUBLIST entry 1 -1 args)
    add_test(NAME deck_${deck}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/lmo_tables.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck} ${args})
    set_tests_properties(deck_${deck} PROPERTIES LABELS deck TIMEOUT 120)
  endforeach()
endif()
