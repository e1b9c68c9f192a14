# Open-shell CCSD and CR-CC(2,3) on an ROHF reference: radicals against psi4, frozen-core cases
# against the space of all determinants (rocc_detspace.py: CCSD, and the left equations with
# corrections A and D), closed shells against the closed-shell programs and nwchem, two
# electrons against the full CI, the option table, extrapolation choices, check runs, and the
# driver's stops.
list(APPEND KORVID_DECKS rocc_oh_631g rocc_oh_631g_kmicro0 rocc_oh_631g_kmicro9 rocc_ch2_631g rocc_ch2_631g_c2v
     rocc_ch2_sto3g_fc rocc_ch2_631g_nfzv2 rocc_h3_doublet rocc_water_singlet rocc_water_mult3 rocc_oh_631g_check
     rocc_water_631g_crccl rocc_oh_631g_crccl_check rocc_h2_631g_crccl rocc_ch2_sto3g_crccl rocc_oh_631g_crccl
     rocc_oh_631g_crccl_disk rocc_oh_631g_crccl_io rocc_oh_631g_crccl_lmicro0 rocc_ohtz_crccl rocc_ohtz_crccl_pool)
if(KORVID_TESTS)
  # Pairs of decks that must give the same energies: extrapolation off and on, C1 and C2v input,
  # ROHF and RHF for a closed shell, the three CR-CC(2,3) codes.
  add_test(NAME deck_rocc_compare
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/rocc_compare.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_rocc_compare PROPERTIES LABELS deck TIMEOUT 300)
  # The stops of the open-shell driver and iterations, and a pool one word short.
  add_test(NAME deck_rocc_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/rocc_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_rocc_errors PROPERTIES LABELS deck TIMEOUT 300)
endif()
