# Scalar relativistic one-electron Hamiltonians: Douglas-Kroll orders 1-3 against nwchem on
# primitive bases, the contracted paths and RESC against a psi4-matrix script, the order and
# light-speed identities, extended precision, symmetric input and four processes; NESC against
# the same script's NESC matrices and its input-phase stops.
list(APPEND KORVID_DECKS rel_hcl_dk1 rel_hcl_dk2 rel_hcl_dk3 rel_hcl_dk4 rel_hcl_dk12 rel_hcl_dk0 rel_hcl_resc
     rel_hcl_dk2_c4v rel_hcl_dk2_m9 rel_hcl_dk2_loop rel_hcl_dkneg rel_kr_dk1 rel_kr_dk2 rel_kr_dk3 rel_kr631_dk2 rel_hbr_dk2
     rel_hbr_dk2_m0 rel_hbr_dk2_m2 rel_hbr_resc rel_hbr_resc_c1e6 rel_hbr_dk2_c1e6 rel_hcl_sph rel_hi_dk2
     rel_hcl_nesc rel_hcl_nesc_c4v rel_hcl_nesc_small rel_hcl_nesc_nonrel rel_hcl_nesc_c4000 rel_hcl_nesc_nodatas
     rel_hcl_nesc_moved rel_hbr_nesc rel_hbr_nesc_small rel_hbr_nesc_zero)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA rel_hcl_dk2:4 rel_hcl_dk2_loop:4 rel_hcl_dk2_c4v:4 rel_kr_dk3:4 rel_hbr_dk2:4 rel_hbr_resc:4
     rel_hcl_nesc:4 rel_hcl_nesc_c4v:4 rel_hbr_nesc:4)
if(KORVID_TESTS)
  # Douglas-Kroll in an applied field: the run ends normally and dE/dF is minus the dipole.
  add_test(NAME deck_rel_dk_field_dipole COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/rel_dk_field_dipole.sh
                                                 ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_rel_dk_field_dipole PROPERTIES LABELS deck TIMEOUT 300)
endif()
