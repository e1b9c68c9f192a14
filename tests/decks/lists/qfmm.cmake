# The multipole Fock build and gradient: RHF, UHF, ROHF, B3LYP and BLYP energies and gradients
# against the exact-integral direct SCF and gradient, one and four processes, and a check run;
# TERMS=COULOMB with a pure functional; RHF and UHF in C2v; the gradient of a carbon rod in D2h and in C1; the $FMM defaults and the QOPS
# search, the thresholds of a low ITGERR, the order limit, and the runs and groups it refuses.
# The gradient against central differences of the multipole energies; an optimisation of a rod, a saddle
# point search and a reaction path against the exact ones; the C1 optimisation of the water chain.
list(APPEND KORVID_DECKS qfmm_options_water4 qfmm_rhf_water4_tight qfmm_uhf_water2oh qfmm_rohf_water2oh
     qfmm_b3lyp_water4 qfmm_blyp_water4 qfmm_itgerr_low qfmm_grad_check qfmm_np45 qfmm_np46 qfmm_refused_fmm qfmm_refused_run
     qfmm_refused_semi qfmm_refused_lc qfmm_symmetry_c2v qfmm_symmetry_c2v_uhf qfmm_blyp_coulomb_water3 qfmm_refused_terms_hybrid qfmm_grad_d2h_hexatriyne qfmm_grad_c1_hexatriyne
     qfmm_refused_terms_exchange qfmm_opt_hexatriyne qfmm_opt_water3 qfmm_sadpoint_phosphinodiyne qfmm_irc_phosphinodiyne)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA qfmm_rhf_water4_tight:4 qfmm_refused_run:2)
# n-butane PBE and B3LYP1 at the default ITGERR against the exact direct SCF at the thresholds the
# QOPS path sets, Hartree-Fock iterations and Kohn-Sham ones.
list(APPEND KORVID_DECKS qfmm_pbe_butane qfmm_b3lyp1_butane)
if(KORVID_TESTS)
  add_test(NAME deck_qfmm_gradient_differences
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/qfmm_gradient_differences.sh ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_qfmm_gradient_differences PROPERTIES LABELS deck TIMEOUT 300)
endif()
