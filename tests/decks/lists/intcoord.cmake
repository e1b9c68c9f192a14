# Searches in internal coordinates: the $DATA Z-matrix list, symmetry combinations, an out-of-plane
# bend, delocalised coordinates from automatic primitives, frozen coordinates (IFZMAT, IFREEZ),
# Schlegel's method and the internal gradient, against psi4; the same search at one and four
# processes; the refusals of the set-up.
list(APPEND KORVID_DECKS intc_water_zmt intc_water_sij intc_nh3_dlc intc_meoh_dlc intc_c3h8_dlc intc_h2o2_frozen
     intc_water_ifreez intc_water_schlegel intc_water_gradient
     intc_water_punched intc_water_zmt_cart
     intc_h2co_opla intc_h2co_schlegel intc_water_guess1 intc_h2o2_guess2
     intc_water_itbmat intc_meoh_dlc_631gd intc_hcn_libe intc_water_sij_bend intc_c3h8_dlc_631gd)
list(APPEND KORVID_DECKS intc_err_count intc_err_type intc_err_atom intc_err_unreadable intc_err_absent
     intc_err_bend180 intc_err_libe intc_err_dlclinear intc_err_nonvdw intc_err_frozen intc_err_dlcsize intc_err_singular
     intc_err_dummy intc_err_iz4 intc_err_unreadable_dlc intc_nonvdw_chain
     intc_water_purify intc_off_makefp)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA intc_nh3_dlc:4 intc_water_zmt:4 intc_h2o2_frozen:4 intc_water_schlegel:4)
# A Schlegel search stopped by NSTEP: the final $GRAD is the last point's gradient, not its force.
if(KORVID_TESTS)
  add_test(NAME deck_intc_water_schlegel_nstep
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/intc_water_schlegel_nstep.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_intc_water_schlegel_nstep PROPERTIES LABELS deck TIMEOUT 120)
endif()
