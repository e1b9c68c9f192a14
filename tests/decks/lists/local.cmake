# Orbital localisation ($LOCAL): Boys and population localisations against psi4's Localizer, the
# identification of the localized orbitals and the dipoles and quadrupoles of their charge
# distributions, open shells, symmetry-constrained localisation, the check run and the sweeps
# that give up.
list(APPEND KORVID_DECKS lmo_water_pop lmo_ch2_rohf lmo_ch2_uhf lmo_nh3_symloc lmo_nh3_nolabels lmo_water_check
     lmo_water_giveup lmo_water_popgiveup lmo_water_noorb lmo_water_edcomp lmo_water_edcomp_pop lmo_h2_boys lmo_water_unconverged)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA lmo_water_pop:4 lmo_ch2_uhf:4 lmo_nh3_symloc:2 lmo_water_giveup:2
     lmo_water_edcomp:2 lmo_water_edcomp_pop:2)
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
  # The same localized orbitals from a run repeated and from a run on four processes, in the same
  # order (methane's: as a set, its degenerate canonical orbitals may come rotated).
  foreach(entry "lmo_water_lcd;order" "lmo_ch2_uhf;order" "lmo_methane_boys;set")
    list(GET entry 0 deck)
    list(GET entry 1 match)
    add_test(NAME deck_${deck}_same
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/lmo_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck} 4 ${match})
    set_tests_properties(deck_${deck}_same PROPERTIES LABELS "deck;parallel" TIMEOUT 180)
  endforeach()
  # Punched localized orbitals read back: by GUESS=MOREAD, and by the mixed Hückel guess, whose
  # Hückel orbitals go through the Boys localisation first.
  foreach(pair "lmo_methane_boys;lmo_methane_moread" "lmo_water_pop;lmo_water_insorb")
    list(GET pair 0 first)
    list(GET pair 1 second)
    add_test(NAME deck_${second}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_moread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${first} ${second} final)
    set_tests_properties(deck_${second} PROPERTIES LABELS deck TIMEOUT 120)
  endforeach()
endif()
# ORMAS-MCSCF orbitals: Boys localisation inside each ORMAS space, and the RASSCF from the punched
# localized orbitals at its converged energy.
list(APPEND KORVID_DECKS lmo_water_ormas)
if(KORVID_TESTS)
  add_test(NAME deck_lmo_water_ormas_lmo
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_moread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> lmo_water_ormas lmo_water_ormas_lmo final)
  set_tests_properties(deck_lmo_water_ormas_lmo PROPERTIES LABELS deck TIMEOUT 120)
endif()
