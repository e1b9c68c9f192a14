# Open-shell TDHF and TDDFT excitation energies (UHF references): psi4 blocks and nwchem roots, the
# closed shell run as UHF against the restricted driver, the solver's paths (C1 and C2v input,
# stored and direct integrals, one and four processes), a one-electron molecule with fewer pairs
# than states and an IROOT beyond them, NSTATE above the 100 kept, the stop when no vector can be
# added, EXETYP=CHECK and the refusal of an ROHF reference.
list(APPEND KORVID_DECKS utddft_ch2_b3lyp utddft_nh2_blyp utddft_ch2_tdhf utddft_ch2_tdhf_c1 utddft_ch2_tdhf_direct utddft_h2p_nstate
     utddft_water_uhf_tdhf utddft_water_uhf_b3lyp utddft_ch2_check utddft_err_rohf
     utddft_h2p_novec utddft_err_h2p_iroot utddft_err_nstate)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA utddft_ch2_tdhf_direct:4 utddft_water_uhf_b3lyp:4)
if(KORVID_TESTS)
  # The solver's paths (C2v and C1 input, stored and direct integrals, one and four processes)
  # against each other: the same states within 1e-9 hartree.
  add_test(NAME deck_utddft_paths_same
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/utddft_paths_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_utddft_paths_same PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
