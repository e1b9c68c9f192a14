# Edmiston-Ruedenberg localisation and the energy decomposition over localized charge
# distributions: psi4's MO integrals maximised by Jacobi runs and its energy components.
list(APPEND KORVID_DECKS er_water er_water_edcomp er_ch2_rohf_edcomp er_ch2_uhf er_water_noorb er_water_pk
     er_water_twoei_bad er_water_zdo_iprot er_nh3_symloc er_water_check
     er_ch2_uhf_twoei)
# The decomposition's one-electron integrals dealt out over the processes; both spins in parallel.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA er_water_edcomp:4 er_ch2_uhf:2 er_ch2_rohf_edcomp:3 er_nh3_symloc:2)
if(KORVID_TESTS)
  # The same sums on four processes, the integrals from the distributed transformation.
  add_test(NAME deck_er_water_same
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/er_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/er_water 4)
  set_tests_properties(deck_er_water_same PROPERTIES LABELS "deck;parallel" TIMEOUT 180)
  # A second run from the first's punched $TWOEI group and orbitals: no sweeps, the same table.
  add_test(NAME deck_er_water_twoei
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/er_twoei.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> er_water_edcomp er_water_twoei)
  set_tests_properties(deck_er_water_twoei PROPERTIES LABELS deck TIMEOUT 120)
endif()
if(KORVID_TESTS)
  # Column sums of the decomposition against a peer's whole-molecule values.
  add_test(NAME deck_er_sicl4_sbkjc_edcomp
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/edcomp_sums.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/er_sicl4_sbkjc_edcomp - - - 76.639966810755
                   -62.494824267282)
  set_tests_properties(deck_er_sicl4_sbkjc_edcomp PROPERTIES LABELS deck TIMEOUT 120)
endif()
if(KORVID_TESTS)
  # A property run from the punched energy-localized orbitals: its own AO integrals, no sweep.
  add_test(NAME deck_er_water_prop
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_moread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> er_water er_water_prop final)
  set_tests_properties(deck_er_water_prop PROPERTIES LABELS deck TIMEOUT 120)
endif()
# CASSCF orbitals: the core and active sets localised apart, against psi4's orbitals; the same
# CASSCF from the punched localized orbitals starts at its converged energy. The property run on
# two processes, whose AO integrals the distributed transformation computes.
list(APPEND KORVID_DECKS er_water_mcscf)
if(KORVID_TESTS)
  add_test(NAME deck_er_water_mcscf_lmo
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_moread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> er_water_mcscf er_water_mcscf_lmo final)
  set_tests_properties(deck_er_water_mcscf_lmo PROPERTIES LABELS deck TIMEOUT 120)
  add_test(NAME deck_er_water_prop_np2
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guess_moread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> er_water er_water_prop final 2)
  set_tests_properties(deck_er_water_prop_np2 PROPERTIES LABELS "deck;parallel" TIMEOUT 120)
endif()
