# Equation-of-motion coupled cluster: excitation energies of closed-shell molecules.
list(APPEND KORVID_DECKS eom_water_c2v eom_water_c1 eom_water_meom1 eom_water_maxeom2 eom_water_too_many
     eom_water_check eom_h2_fci eom_water_second_roots
     eom_water_iroot eom_water_iroot_ground eom_water_defaults eom_nh3_c3v
     eom_water_meom2 eom_water_meom2_early eom_water_collapse eom_water_collapse_block
     eom_water_minit1 eom_water_c1_moact eom_water_reduced eom_water_files)
# Left states, ground-state lambda, densities, dipoles and oscillator strengths.
list(APPEND KORVID_DECKS eomprop_water_ground eomprop_water_meom0 eomprop_water_meom1 eomprop_water_meom2
     eomprop_water_meom3 eomprop_water_meom4 eomprop_water_meom2_early eomprop_water_iroot_b1
     eomprop_water_iroot_none eomprop_water_check eomprop_water_lambda_unconv eomprop_water_mxdiis0
     eomprop_water_rl_unconv)
# Moment-method triples corrections after the EOM-CCSD states and the ground-state lambda.
list(APPEND KORVID_DECKS crccl_water_631g crccl_bh_631g crccl_water_surface creom_water_iroot creom_water_iroot_ground
     creom_h2_one_occupied creom_nh3_cs creom_water_check crccl_water_check
     creom_water_mtrip3 creom_water_mtrip2 creom_water_mtrip4 creom_water_cisd_minit1
     creom_water_cisd_mci2 creom_water_unmatched creom_water_iroot_mtrip2)
if(KORVID_TESTS)
  # The totals and the summary tables of CR-EOMCCSD(T) against each other.
  add_test(NAME deck_creom_water_tables
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/creom_water_tables.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_creom_water_tables PROPERTIES LABELS deck TIMEOUT 300)
  # MTRIP=2 in a pool between the needs of its builder and of MTRIP=4's: the switch and its results.
  add_test(NAME deck_creom_mtrip_switch
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/creom_mtrip_switch.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_creom_mtrip_switch PROPERTIES LABELS deck TIMEOUT 300)
endif()
