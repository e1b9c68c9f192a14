# Ewald sums of fragments in a periodic box: lattice energies of ionic crystals known in closed
# form (written by tests/decks/efp_ewald_gen.py), the gradient of a distorted rock-salt cell, a
# polarisable point among the ions with its dipole in Ewald fields (EWLDPL), some of them again on
# four processes, two waters across a face of the box (each charge pair at its own image), and the
# refusals of $EWALD.
list(APPEND KORVID_DECKS efp_ewald_nacl efp_ewald_cscl efp_ewald_zns efp_ewald_nacl222 efp_ewald_grad efp_ewald_err_kmax efp_ewald_err_kmaxbig
     efp_ewald_pol_hole efp_ewald_pol_off efp_ewald_err_level efp_ewald_err_group efp_ewald_err_nobox
     efp_ewald_pol_grad efp_ewald_err_ownpoint efp_ewald_water efp_ewald_water_grad)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA efp_ewald_nacl:4 efp_ewald_cscl:4 efp_ewald_grad:4 efp_ewald_pol_off:4 efp_ewald_pol_grad:4
     efp_ewald_water_grad:4)
if(KORVID_TESTS)
  add_test(NAME deck_efp_ewald_procs
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_ewald_procs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Nine short runs, four at a time, six of them on 2 and 4 processes.
  set_tests_properties(deck_efp_ewald_procs PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_ewald_md COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_ewald_md.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Two dynamics runs of a few seconds.
  set_tests_properties(deck_efp_ewald_md PROPERTIES LABELS "deck" TIMEOUT 600 COST 5)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_ewald_water_pol
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_ewald_water_pol.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Fourteen runs of a second, four at a time.
  set_tests_properties(deck_efp_ewald_water_pol PROPERTIES LABELS "deck" TIMEOUT 600 COST 5)
endif()
