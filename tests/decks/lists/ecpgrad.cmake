# Core-potential gradients against nwchem: SBKJC (NaCl with d shells, distorted SiCl4, bent ZnCl2),
# HW (Br2, SnCl4, UHF GeH3), PP=READ with potentials on some atoms only; C1 against symmetric
# input and one against four processes (both load-balance types); central differences of energies;
# a check run. Analytic Hessians: NaCl (Hessian against nwchem), bent ZnCl2 (frequencies), distorted
# SiCl4 and ROHF triplet SiH2 (frequencies against nwchem and the numerical Hessian), one and four
# processes; whole Hessians against central differences of the analytic gradients.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/ecp_grad.cpp)
  list(APPEND KORVID_DECKS ecpgrad_nacl_sbkjc ecpgrad_sicl4_sbkjc ecpgrad_sicl4_sbkjc_loop ecpgrad_zncl2_sbkjc
       ecpgrad_zncl2_sbkjc_lin ecpgrad_zncl2_sbkjc_dnh ecpgrad_br2_hw ecpgrad_sncl4_hw ecpgrad_read_mixed
       ecpgrad_geh3_uhf_hw ecpgrad_geh3_uhf_hw_c3v ecpgrad_check_nacl ecpgrad_sicl4_opt ecpgrad_sicl4_opt_td
       ecphess_nacl_sbkjc ecphess_zncl2_sbkjc ecphess_zncl2_sbkjc_diis ecphess_sicl4_sbkjc ecphess_sih2_rohf_sbkjc)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA ecpgrad_nacl_sbkjc:4 ecpgrad_sicl4_sbkjc:4 ecpgrad_sicl4_sbkjc_loop:4
       ecpgrad_read_mixed:4 ecpgrad_geh3_uhf_hw:4 ecpgrad_geh3_uhf_hw_c3v:4 ecpgrad_zncl2_sbkjc_dnh:4
       ecphess_nacl_sbkjc:4 ecphess_zncl2_sbkjc:4 ecphess_sicl4_sbkjc:4 ecphess_sih2_rohf_sbkjc:4)
  if(KORVID_TESTS)
    # The analytic ECP gradients against central differences of this program's own energies.
    add_test(NAME deck_ecpgrad_central_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_central_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} ecpgrad_nacl_sbkjc ecpgrad_read_mixed)
    set_tests_properties(deck_ecpgrad_central_differences PROPERTIES LABELS deck TIMEOUT 900)
    korvid_long_test(deck_ecpgrad_central_differences)
    # The analytic ECP Hessians (RHF with d shells on the potential's atom, RHF with L shells,
    # ROHF) against central differences of this program's analytic gradients.
    add_test(NAME deck_ecphess_central_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/hess_central_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} ecphess_zncl2_sbkjc_diis ecphess_sih2_rohf_sbkjc ecphess_sicl4_sbkjc)
    set_tests_properties(deck_ecphess_central_differences PROPERTIES LABELS deck TIMEOUT 1500)
    korvid_long_test(deck_ecphess_central_differences)
  endif()
endif()
