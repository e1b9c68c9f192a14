# Effective fragments around a QM molecule. No peer program runs fragment potentials: the decks
# compare with psi4's external charges and with an RHF on psi4's integrals that holds the same
# multipole potential; the scripts check identities (frames, internal coordinates, rigid motion,
# processes), the far-field limit and the refusals.
list(APPEND KORVID_DECKS efp_charges efp_multipole efp_err_mex efp_err_raman efp_conopt_water efp_ewald_mp2
     efp_ewald_mp2_grad)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA efp_charges:4 efp_ewald_mp2_grad:4)
if(KORVID_TESTS)
  add_test(NAME deck_efp_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Nine short runs, four at a time, and one of four processes.
  set_tests_properties(deck_efp_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 20)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_far COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_far.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Four short runs, four at a time.
  set_tests_properties(deck_efp_far PROPERTIES LABELS "deck" TIMEOUT 600 COST 10)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_gvb_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_gvb_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Forty-nine short runs, four at a time.
  set_tests_properties(deck_efp_gvb_gradient PROPERTIES LABELS "deck" TIMEOUT 600 COST 10)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_input_errors
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  # About forty short runs, four at a time.
  set_tests_properties(deck_efp_input_errors PROPERTIES LABELS "deck" TIMEOUT 900 COST 30)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_cluster
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_cluster.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # About twenty short fragment-only runs, four at a time, two of them on 2 and 4 processes.
  set_tests_properties(deck_efp_cluster PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 20)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # About eighty runs of a few seconds, four at a time.
  set_tests_properties(deck_efp_gradient PROPERTIES LABELS "deck" TIMEOUT 900 COST 40)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_efopt
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_efopt.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Six searches of a water beside one or two fragments in STO-3G, two of them on 4 processes.
  set_tests_properties(deck_efp_efopt PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_efopt_alone
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_efopt_alone.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Three searches of three fragments alone, one on 4 processes, 37 single points and a Hessian.
  set_tests_properties(deck_efp_efopt_alone PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_sadpoint
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_sadpoint.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Two saddle searches, a short minimum search and two Hessians of two fragments alone.
  set_tests_properties(deck_efp_sadpoint PROPERTIES LABELS "deck" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_search_kinds
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_search_kinds.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Six minimum searches and two Hessians of a water beside a fragment, two searches on
  # 2 processes, 150 single points.
  set_tests_properties(deck_efp_search_kinds PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_irc
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_irc.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # A saddle search, a Hessian, three reaction paths (one on 4 processes) and six gradients of
  # two fragments alone; a Hessian and two short paths of an STO-3G water beside a fragment.
  set_tests_properties(deck_efp_irc PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_drc
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_drc.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Two trajectories of thirty RHF/STO-3G steps, a semi-numerical Hessian and two short starts from it.
  set_tests_properties(deck_efp_drc PROPERTIES LABELS "deck" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_pcm_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_pcm_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # About 280 runs of a fraction of a second, four at a time, three of them on 2 processes.
  set_tests_properties(deck_efp_pcm_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_polrep_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_polrep_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # About ninety runs of a fraction of a second, four at a time, six of them on 2 processes.
  set_tests_properties(deck_efp_polrep_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_hessian
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_hessian.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # About five hundred runs of a second or two, four at a time, two of them on 2 processes.
  set_tests_properties(deck_efp_hessian PROPERTIES LABELS "deck;parallel" TIMEOUT 1500 COST 80)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp2_pairs
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_pairs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Eleven short runs, four of them on 4 processes, and one stop.
  set_tests_properties(deck_efp2_pairs PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
  add_test(NAME deck_efp2_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # 300 runs of under a second, four at a time, two on 4 processes, four short optimisations, two MD.
  set_tests_properties(deck_efp2_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 900 COST 40)
  add_test(NAME deck_efp2_qm_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_qm_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # A MAKEFP run, an energy, four gradients (two on 2 processes) and 84 energies of a tenth of a second;
  # three FMO2 gradients (one on 2 processes) and 134 FMO2 energies of a fifth of a second.
  set_tests_properties(deck_efp2_qm_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
  add_test(NAME deck_efp2_qm_pair_terms
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_qm_pair_terms.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # A MAKEFP run, two energies, an FMO2 energy, two gradients (one on 2 processes), 84 energies of a
  # tenth of a second and two dynamics of 10 and 20 steps.
  set_tests_properties(deck_efp2_qm_pair_terms PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
  add_test(NAME deck_efp2_hessian
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_hessian.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # 137 energies of a tenth of a second, two Hessians of 24 gradients (one on 2 processes), three restarts.
  set_tests_properties(deck_efp2_hessian PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 10)
  add_test(NAME deck_efp2_qm_hessian
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_qm_hessian.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  # A MAKEFP run, three Hessians of a QM ammonia beside two waters (one on 2 processes) and 48
  # gradients of a tenth of a second.
  set_tests_properties(deck_efp2_qm_hessian PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 5)
  add_test(NAME deck_efp2_fixed_search
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp2_fixed_search.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  # A MAKEFP run, three minimum searches of a QM ammonia beside two fixed waters and twelve
  # energies.
  set_tests_properties(deck_efp2_fixed_search PROPERTIES LABELS deck TIMEOUT 300 COST 5)
  add_test(NAME deck_efp_pol COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_pol.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Twenty short runs, four at a time, one of four processes.
  set_tests_properties(deck_efp_pol PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 20)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_efp_pcm COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_pcm.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Seven short runs of fragments alone in a continuum, one of four processes.
  set_tests_properties(deck_efp_pcm PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 5)
  add_test(NAME deck_efp_qmpcm COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_qmpcm.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Seventeen short runs of a QM water beside fragments in a continuum, two of them on two processes.
  set_tests_properties(deck_efp_qmpcm PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
  add_test(NAME deck_efp_mcscf COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_mcscf.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Ten short CASSCF(2,2) runs after an RHF guess, one of four processes.
  set_tests_properties(deck_efp_mcscf PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 4)
  add_test(NAME deck_efp_scfmi COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_scfmi.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Three short SCF-MI runs of a water dimer, one of four processes.
  set_tests_properties(deck_efp_scfmi PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 3)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_makefp COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/makefp.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Ten short runs making and reading back fragment potentials, one of four processes.
  set_tests_properties(deck_makefp PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 5)
  # Frozen orbitals through the RHF, UHF, ROHF and GVB SCF of water and its cation, with gradients
  # against central differences: about seventy short runs, some of two and four processes.
  add_test(NAME deck_makefp_mofrz COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/makefp_mofrz.sh ${PROJECT_SOURCE_DIR}
                                          ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_makefp_mofrz PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 2)
  # The $TRUNCN input checks after the energy of a 9-atom chain: sixteen short runs.
  add_test(NAME deck_makefp_truncn COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/makefp_truncn.sh ${PROJECT_SOURCE_DIR}
                                           ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_makefp_truncn PROPERTIES LABELS deck TIMEOUT 300 COST 2)
  # The truncation of chosen orbitals of the chain (zeroing and projection, the three punch
  # options): eight short runs, one of two processes.
  add_test(NAME deck_makefp_truncate COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/makefp_truncate.sh ${PROJECT_SOURCE_DIR}
                                             ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_makefp_truncate PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 2)
endif()
if(KORVID_TESTS)
  # The energy analysis of a planar water beside polarisable fragments sums to the final energy
  # (RHF, UHF, ROHF): three runs of a few seconds.
  add_test(NAME deck_efp_pianl COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/efp_pianl.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_efp_pianl PROPERTIES LABELS "deck" TIMEOUT 600 COST 5)
endif()
