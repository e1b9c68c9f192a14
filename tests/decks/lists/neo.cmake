# NEO Hartree-Fock: quantum protons in a nuclear basis (DIAGZN and RONHF) with RHF, UHF and ROHF
# electrons, stored and direct nuclear integrals, C2v and C3v against C1, the classical-proton limit through NUCBAS files, COSMO screening, the
# $VECPRO restart and the stops of the $NEO checks, NEO-MP2, the NEO property step, nuclear symmetry orbitals; energies against tests/decks/neo_ref.py.
list(APPEND KORVID_DECKS neo_hf_diagzn neo_hf_ronhf neo_oh_uhf neo_oh_rohf neo_oh_uhf_direct neo_h2op_uhf_direct neo_hf_dirscf neo_hf_classical neo_h2o_ronhf neo_h2o_direct neo_h2o_direct_rebuild neo_h2o_c2v neo_h2o_c2v_direct neo_hf_restart neo_hf_check neo_hf_cosmo neo_h2o_cosmo neo_h2o_cosmo_direct
     neo_err_spelling neo_err_szsnb neo_err_gennbs neo_err_nemplv neo_err_diagzn2 neo_err_beta neo_err_mult
     neo_err_guess neo_err_norb neo_err_scftyp neo_err_dirnuc_pk neo_err_entries neo_err_centres neo_err_not_proton neo_err_gradient neo_err_gradient_mcscf neo_err_gradient_mp2 neo_err_grad_resc neo_err_sadpoint_nucopt neo_err_hess_analytic neo_sadpoint neo_hess_check neo_hf_grd1 neo_h2o_opt neo_prop
     neo_hf_mp2 neo_h2o_mp2 neo_h2o_c2v_mp2 neo_h2o_mp2_passes neo_err_mp2_memory neo_err_mp2_dirnuc neo_err_mp2_mplevl
     neo_hf_prop neo_hf_prop_p neo_h2o_prop neo_h2o_symnuc neo_nh3_c3v neo_nh3_c3v_symnuc neo_nh3_c3v_direct neo_nh3_c1 neo_nh3_c3v_mp2 neo_chf3_c3v
     neo_hf_mp2_check neo_elnu_spill)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA neo_hf_diagzn:2 neo_hf_ronhf:2 neo_oh_uhf:2 neo_oh_rohf:2 neo_h2op_uhf_direct:2 neo_h2o_ronhf:4 neo_h2o_direct:2 neo_h2o_c2v:2 neo_h2o_c2v_direct:2 neo_h2o_cosmo:2
     neo_hf_mp2:4 neo_h2o_mp2:4 neo_h2o_c2v_mp2:2 neo_hf_prop:2 neo_hf_prop_p:2 neo_prop:2 neo_h2o_symnuc:2 neo_nh3_c3v:2 neo_nh3_c3v_symnuc:2 neo_nh3_c3v_direct:2 neo_chf3_c3v:2)
if(KORVID_TESTS)
  foreach(deck neo_hf_a1e3 neo_hf_a1e5 neo_lih_positron)
    add_test(NAME deck_${deck}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/neo_nucbas.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck})
    set_tests_properties(deck_${deck} PROPERTIES LABELS deck TIMEOUT 120)
  endforeach()
  # 301 nuclear functions beside 11 electronic ones: the stored lists, read through their labels,
  # give the energy of the direct build.
  add_test(NAME deck_neo_labels COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/neo_labels.sh ${PROJECT_SOURCE_DIR}
                                        ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_neo_labels PROPERTIES LABELS deck TIMEOUT 300)
  add_test(NAME deck_neo_hf_a1e5_np2
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/neo_nucbas.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/neo_hf_a1e5 2)
  set_tests_properties(deck_neo_hf_a1e5_np2 PROPERTIES LABELS "deck;parallel" TIMEOUT 120)
  # The positron's sums over the four processes' shares of both integral lists.
  add_test(NAME deck_neo_lih_positron_np4
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/neo_nucbas.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/neo_lih_positron 4)
  set_tests_properties(deck_neo_lih_positron_np4 PROPERTIES LABELS "deck;parallel" TIMEOUT 120)
endif()
# The analytic NEO-HF gradient against central differences of the NEO energies, C2v against C1,
# four processes against one.
if(KORVID_TESTS)
  add_test(NAME deck_neo_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/neo_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  # Fifty-eight short runs, four at a time, one with four processes.
  set_tests_properties(deck_neo_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 900 COST 40)
endif()
# NUCOPT: the centre search of ENERGY and GRADIENT runs, differences of the optimised energy.
if(KORVID_TESTS)
  add_test(NAME deck_neo_nucopt
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/neo_nucopt.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_neo_nucopt PROPERTIES LABELS "deck" TIMEOUT 600 COST 20)
endif()
# The NEO Hessian with NUCOPT: force constants against differences of the NUCOPT gradients, the
# frequency against the centre-optimised energies, the turned molecule on two processes, the $VIB
# restart.
if(KORVID_TESTS)
  add_test(NAME deck_neo_hessian
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/neo_hessian.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_neo_hessian PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 20)
endif()
# The NEO non-orthogonal CI of [FHF]-: LOCORB runs, NEONCI with and without NCISYM, replacements,
# identical sets, the check run, a missing group and the refusal of two processes.
if(KORVID_TESTS)
  add_test(NAME deck_neo_nci COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/neo_nci.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_neo_nci PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 10)
endif()
# The NEO gradient in COSMO: the screening charges' pull on the proton density against differences
# of the COSMO energy where the spheres do not meet, two processes, an optimisation.
if(KORVID_TESTS)
  add_test(NAME deck_neo_cosmo_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/neo_cosmo_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_neo_cosmo_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 5)
endif()
