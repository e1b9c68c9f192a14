# The analytic CASSCF Hessian (the coupled-perturbed MCSCF step): singlet methylene CAS(2,2)
# against the one-pair GVB Hessian of the same molecule, at its minimum against psi4 frequencies
# and the semi-numerical intensities, with C2v and C1 input; water CAS(4,4) over the OH bonds
# against the semi-numerical Hessian, away from and at its minimum; triplet methylene CAS(6,6)
# against the semi-numerical Hessian; H2 without core orbitals; a dummy atom;
# the check run; the CAS(2,2) methylene Hessian as a one-space ORMAS MCSCF and as two
# ORMAS spaces that restrict nothing, which must equal it; the second 1A1 state of methylene
# (the whole weight on root 2) against psi4 finite differences of its state-specific energies;
# a semi-numerical ORMAS Hessian without IROOT stops with its message.
if(EXISTS ${PROJECT_SOURCE_DIR}/response/cpmcx.cpp)
  list(APPEND KORVID_DECKS hess_mcscf_ch2_pair hess_mcscf_ch2_min hess_mcscf_ch2_min_c1 hess_mcscf_water_cas44
       hess_mcscf_water_cas44_min hess_mcscf_ch2_t_cas66 hess_mcscf_ch2_check
       hess_mcscf_h2_nocore hess_mcscf_ch2_dummy hess_mcscf_ch2_ormas1
       hess_mcscf_ch2_ormas2 hess_mcscf_ch2_root2)
  # Two and four processes: the determinant blocks (225 determinants over four is uneven).
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_mcscf_ch2_pair:2 hess_mcscf_ch2_pair:4 hess_mcscf_ch2_t_cas66:4
       hess_mcscf_ch2_ormas1:2 hess_mcscf_ch2_ormas1:4 hess_mcscf_ch2_root2:4)
  list(APPEND KORVID_DECKS hess_ormas_seminum_noroot)
  if(KORVID_TESTS)
    # The two-space ORMAS (RASSCF) water Hessian against differences of its analytic gradients,
    # on one and two processes. Its nine runs go at once (a two-process one among them): it is
    # counted as two processors, so that a two-core run gives it the machine.
    add_test(NAME deck_hess_mcscf_ormas_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/hess_mcscf_ormas_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR})
    set_tests_properties(deck_hess_mcscf_ormas_differences PROPERTIES LABELS deck TIMEOUT 300 PROCESSORS 2)
  endif()
endif()
if(KORVID_TESTS)
  # The semi-numerical CASSCF Hessian in C1: its frequencies, and the CI vectors of the reference
  # point put back after the displacements (CIVECTR as a gradient run at that point leaves it).
  add_test(NAME deck_hess_mcscf_civectors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/hess_civectors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/hess_mcscf_ch2_seminum_c1)
  set_tests_properties(deck_hess_mcscf_civectors PROPERTIES LABELS deck TIMEOUT 300)
endif()
