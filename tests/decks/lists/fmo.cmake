# Fragment molecular orbital runs: the input, the tables and the header, up to the monomer loop.
list(APPEND KORVID_DECKS fmo_water2 fmo_ethane_cut fmo_water2_check)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA fmo_water2:2 fmo_ethane_cut:2 fmo_water2_check:2)
# Alkanes cut at C-C bonds against a numpy FMO: fragments too small for their two cut bonds (the
# set-up warns) and large enough (it does not).
list(APPEND KORVID_DECKS fmo_hexane_small_fragments fmo_nonane_cut)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA fmo_hexane_small_fragments:2 fmo_nonane_cut:2)
if(KORVID_TESTS)
  # The refusals of a fragment run's input and the header lines its options switch on.
  add_test(NAME deck_fmo_input_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_fmo_input_errors PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # The fragment distances and the report of close pairs after the fragments' start: bonded
  # fragments without their $FMOBND entry named, the table, the thresholds, cross-linked pairs, in
  # groups once.
  add_test(NAME deck_fmo_close_pairs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_close_pairs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_close_pairs PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # FMO-RHF totals against plain runs of the same atoms, in two fragment orders, on 1, 2 and 4
  # processes.
  add_test(NAME deck_fmo_energies
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_energies.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_energies PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # Counterpoise-corrected FMO2 totals against plain runs with ghost atoms, and the dimer restart
  # group of the punch file.
  add_test(NAME deck_fmo_counterpoise
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_counterpoise.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_counterpoise PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # A monomer loop stopped at its iteration limit resumes from the densities of its FMO file.
  add_test(NAME deck_fmo_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_restart PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # The load order of MODPAR bit value 1 for monomers and pairs, on 1 process and in groups.
  add_test(NAME deck_fmo_order
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_order.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_order PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # The converger of the n-mer SCFs from $FMOPRP (MCONV, MCONFG, NCVSCF), the retry of a failed SCF
  # with the alternative converger, loosened early thresholds (CNVDMP) and mean starting densities.
  add_test(NAME deck_fmo_convergers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_convergers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_convergers PROPERTIES LABELS "deck" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # FMO3-RHF totals: the water trimer without approximations against its RHF energy, in groups, and
  # the trimers RITRIM keeps in (H2O)8.
  add_test(NAME deck_fmo_trimers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_trimers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_trimers PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # An FMO3 run resumed from the monomer, pair and trimer energy groups it punched.
  add_test(NAME deck_fmo_energy_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_energy_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_energy_restart PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # Pair charge transfers and n-body Mulliken charges across cut bonds, in several layers and at
  # three bodies, against the printed populations and plain runs.
  add_test(NAME deck_fmo_charges
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_charges.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_charges PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # Counterpoise-corrected FMO2 runs resumed from their energy groups (IREST 2 to 5, NBSSE 1 and 3,
  # RHF and MP2), on 1 process and in groups.
  add_test(NAME deck_fmo_cp_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_cp_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_cp_restart PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # An FMO3-MP2 run resumed from its energy groups, which carry the SCF parts of its energies.
  add_test(NAME deck_fmo_mp2_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_mp2_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_mp2_restart PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # The pair interaction energy decomposition of FMO2-RHF against a numpy recomputation and its
  # own identities.
  add_test(NAME deck_fmo_pieda
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_pieda.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_pieda PROPERTIES LABELS "deck" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The free-state decomposition (IPIEDA=2): zero-body run, free-state pass and normal pass chained,
  # against plain runs, a numpy recomputation and the identities between the passes.
  add_test(NAME deck_fmo_pieda_free
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_pieda_free.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_pieda_free PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The decomposition of MP2 and CCSD runs, both passes of the free-state one too, against plain
  # correlated runs, a numpy recomputation of the MP2 terms and the identities between the passes.
  add_test(NAME deck_fmo_pieda_corr
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_pieda_corr.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_pieda_corr PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The decomposition of fragments cut across bonds against a numpy recomputation, the
  # bond-detached-atom scan and its bond energies read back.
  add_test(NAME deck_fmo_pieda_cut
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_pieda_cut.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_pieda_cut PROPERTIES LABELS "deck" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The pair-potential (MODESP bit value 4) and dimer-charge (NBODY=-2) modes of FMO2 against
  # plain runs and a numpy recomputation.
  add_test(NAME deck_fmo_pair_modes
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_pair_modes.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_pair_modes PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # FMO with MP2, coupled-cluster and Kohn-Sham fragments against plain runs of the same atoms,
  # the same totals on 1, 4 and 4 processes in groups, and the RCORSD pairs.
  add_test(NAME deck_fmo_correlated
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_correlated.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_correlated PROPERTIES LABELS "deck;parallel" TIMEOUT 900)
  # FMO2 with the quadruples, CR-CCL and equation-of-motion coupled-cluster types against the
  # plain runs of the dimer.
  add_test(NAME deck_fmo_cc_types
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_cc_types.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_cc_types PROPERTIES LABELS "deck" TIMEOUT 300)
  # CI of the fragments (monomers only) against plain CI and CIS runs, FMO0 free monomers with CI,
  # and the refusal of CI with dimers.
  add_test(NAME deck_fmo_ci
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_ci.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_ci PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # FMO-TDDFT: the excited fragment's states at both levels against plain TDDFT runs, the state
  # matching of its pairs, processes and groups, and the stops.
  add_test(NAME deck_fmo_tddft
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_tddft.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_tddft PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # The FMO-TDDFT gradient: one and two fragments against plain TDDFT gradients, three against
  # central differences, processes and groups; gradient runs' totals equal energy runs'.
  add_test(NAME deck_fmo_tddft_gradient
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_tddft_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_tddft_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 900)
  # A geometry search on the FMO-TDDFT excited state: the located geometry's gradient and energies
  # from single points there.
  add_test(NAME deck_fmo_tddft_optimize
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_tddft_optimize.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_tddft_optimize PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # Two layers, one Kohn-Sham and one without DFT, against the one-layer runs.
  add_test(NAME deck_fmo_dft_layers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_dft_layers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_dft_layers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # Grid-free DFT layers of different functionals against the one-layer runs.
  add_test(NAME deck_fmo_gridfree_layers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_gridfree_layers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_gridfree_layers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # FMO-RHF gradients against the plain RHF gradients where the expansion is exact, groups,
  # translational sums and the separated-pair stop.
  add_test(NAME deck_fmo_gradients
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_gradients.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_gradients PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
  # Gradients of fragments cut across bonds: against the plain RHF gradients where the many-body
  # expansion is exact, MODGRD=2 against central differences, processes and groups, the stops;
  # the TDDFT fragments (acetaldehyde) as a test of their own.
  add_test(NAME deck_fmo_grad_cut
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_grad_cut.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} main)
  set_tests_properties(deck_fmo_grad_cut PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
  add_test(NAME deck_fmo_grad_cut_tddft
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_grad_cut.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} tddft)
  set_tests_properties(deck_fmo_grad_cut_tddft PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
  # Two-layer FMO2 gradients: against the one-layer run and the plain MP2 dimer, central
  # differences, processes and groups, and the stops.
  add_test(NAME deck_fmo_grad_layers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_grad_layers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_grad_layers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # Two-layer FMO3 gradients (also the IXESP=64 mode): against the one-layer runs and the plain
  # trimer (RHF and B3LYP), central differences, processes and groups, restarts and their stop.
  add_test(NAME deck_fmo_grad_layers3
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_grad_layers3.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_grad_layers3 PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # The separated pair's exact, population and point-charge forms against a numpy recomputation,
  # on 1 and 4 processes and in groups; their gradients against frozen-orbital differences.
  add_test(NAME deck_fmo_sep_forms
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_sep_forms.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_sep_forms PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # The embedding-potential derivative (MODGRD=2) of RHF, B3LYP and MP2 pairs against central
  # differences of the FMO2 energy, on several processes and in groups, and its refusals.
  add_test(NAME deck_fmo_grad_esp
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_grad_esp.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_grad_esp PROPERTIES LABELS "deck;parallel" TIMEOUT 900)
  # RUNTYP=OPTFMO: HSSUPD against the plain optimisation, the $OPTRST continuation, CG with a frozen
  # atom, LBFGS with a line search.
  add_test(NAME deck_fmo_optfmo
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_optfmo.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_optfmo PROPERTIES LABELS "deck" TIMEOUT 600)
  # Internal coordinates (NZVAR): the FMO search against the plain one, the FMO gradient.
  add_test(NAME deck_fmo_optimize_zmat
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_optimize_zmat.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_optimize_zmat PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # RUNTYP=FMO0 (free and capped monomers) and the FMO moments against plain and FMO runs of the
  # same atoms, on 1, 2 and 4 processes.
  add_test(NAME deck_fmo0_free_monomers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo0_free_monomers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo0_free_monomers PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # FMO in a continuum against the plain continuum run of the same water, on 1 and 4 processes,
  # and its stops.
  add_test(NAME deck_fmo_pcm
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_pcm.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_pcm PROPERTIES LABELS "deck;parallel" TIMEOUT 600)
endif()
if(KORVID_TESTS)
  # FMO among effective fragments against plain QM/fragment and fragment-only runs: far pairs,
  # one QM fragment, the fragments' own energy and dipoles, 1, 2 and 4 processes, the stops.
  add_test(NAME deck_fmo_efp_energies
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_efp_energies.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_efp_energies PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The forces and torques on effective fragments in an FMO2 gradient against central differences
  # of the energy under rigid moves; 4 processes, alone and in two groups.
  add_test(NAME deck_fmo_efp_forces
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_efp_forces.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_efp_forces PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The forces and torques on effective fragments in FMO gradients of two layers against the
  # one-layer runs, the many-body identities and central differences; 4 processes, alone and in
  # two groups; a two-layer search against the one-layer one.
  add_test(NAME deck_fmo_efp_layers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_efp_layers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_efp_layers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # Minimum searches of FMO runs beside a moving effective fragment against the plain searches of
  # the same atoms; the final point against a separate gradient run; 4 processes.
  add_test(NAME deck_fmo_efp_search
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_efp_search.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_efp_search PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # Sparse FMO cubes against the dense cubes of the same grid, on 1 and 2 processes.
  add_test(NAME deck_fmo_cube_sparse
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_cube_sparse.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_cube_sparse PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # FMO3 with coupled-cluster trimers against the plain CCSD(T) trimer and FMO3-MP2 runs, on 1 and
  # 4 processes.
  add_test(NAME deck_fmo_cc_trimers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_cc_trimers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_cc_trimers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # FMO3 of two layers against one-layer FMO3-RHF and FMO3-MP2 runs, on 1 and 4 processes.
  add_test(NAME deck_fmo_layers_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_layers_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_layers_restart PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  add_test(NAME deck_fmo_layers_trimers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_layers_trimers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_layers_trimers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The three-body FMO cube against the plain density of the same atoms, and of two layers against
  # the one-layer cube, on 1 and 4 processes.
  add_test(NAME deck_fmo_cube_trimer
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_cube_trimer.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_cube_trimer PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The FMO cube of two layers against one-layer cubes of each basis, on 1 and 4 processes.
  add_test(NAME deck_fmo_cube_layers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_cube_layers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_cube_layers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # Two layers of different bases with a fragment left in layer 1, against one-layer runs of each.
  add_test(NAME deck_fmo_basis_layers
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_basis_layers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_basis_layers PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The fragments' own moments in the one-body table, plain and decomposition runs, against the
  # plain water's dipole and the one-body moment lines.
  add_test(NAME deck_fmo_onebody_moments
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/fmo_onebody_moments.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_fmo_onebody_moments PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
