# GVB and ROHF-type GVB runs: identities with RHF/ROHF, one pair against psi4 CASSCF(2,2), stops.
list(APPEND KORVID_DECKS gvb_water_closed gvb_ch2_triplet gvb_oh_doublet gvb_ch2_pair gvb_err_order gvb_check
     gvb_maxit1 gvb_water_pairs gvb_water_pair1 gvb_water_pair1_moread gvb_water_pair1_direct gvb_o2_triplet
     gvb_ch2_pair_soscf gvb_water_pairs_damp gvb_ch2_triplet_shift gvb_err_occupation
     gvb_water_pair1_pk gvb_direct_memory
     gvb_water_pairs_direct)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gvb_water_pairs:4 gvb_water_pair1_direct:4 gvb_ch2_triplet:4 gvb_water_pair1_pk:4
     gvb_direct_memory:4 gvb_water_pairs_direct:4)
# A Fock build in two passes over the integral file against the same deck in one pass. Benzene's
# Huckel guess has degenerate orbitals, whose mixing (and so the GVB pairs and energies) follows the
# BLAS kernel the processor selects: the check is the identity, not the energies.
if(KORVID_TESTS)
  foreach(np 1 4)
    set(name deck_gvb_benzene_passes)
    if(np GREATER 1)
      set(name ${name}_np${np})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/gvb_passes_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     gvb_benzene_passes ${np})
    set_tests_properties(${name} PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
endif()
# A cation's one-pair GVB with second-order steps, and its punched orbitals read back: the final
# canonicalisation keeps the weakly occupied pair orbital out of the virtuals' block.
if(KORVID_TESTS)
  add_test(NAME deck_gvb_cation_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/gvb_cation_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gvb_cation_restart PROPERTIES LABELS deck TIMEOUT 300)
endif()
