# Initial orbitals: the open-shell finishing step, the extended Hückel guess, $VEC reading, INSORB.
list(APPEND KORVID_DECKS guess_uhf_hcore guess_rohf_hcore guess_uhf_hatom guess_methane_huckel guess_water_huckel_631gd
     guess_moread_badcard guess_moread_short guess_insorb_count guess_check_huckel
     guess_water_ccq_spher)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA guess_uhf_hcore:2 guess_methane_huckel:2 guess_moread_badcard:2 guess_insorb_count:2)
if(KORVID_TESTS)
  # Orbitals punched by one run read back by another with GUESS=MOREAD.
  foreach(pair "rhf_water_sto3g;guess_moread_water;final" "guess_uhf_hcore;guess_moread_uhf_guess;start")
    list(GET pair 0 first)
    list(GET pair 1 second)
    list(GET pair 2 mode)
    add_test(NAME deck_${second}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_moread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${first} ${second} ${mode})
    set_tests_properties(deck_${second} PROPERTIES LABELS deck TIMEOUT 120)
  endforeach()
endif()
if(KORVID_TESTS)
  # PURIFY and SYMDEN on read orbitals whose symmetry was spoiled: both give the RHF orbitals'
  # energy at the first iteration, which the spoiled orbitals alone miss.
  add_test(NAME deck_guess_purify
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_purify.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_guess_purify PROPERTIES LABELS deck TIMEOUT 120)
endif()
