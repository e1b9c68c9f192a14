# Analytic SCF gradients against psi4: RHF water in C1 and C2v, ammonia in C3v, with f shells, a
# g-shell molecule, UHF and ROHF of triplet methylene (C1 and C2v) and the hydroxyl radical; the
# term and check prints, the silenced prints, a check run, too small a pool and an unconverged SCF.
# They run once the SCF ends through the property step.
if(EXISTS ${PROJECT_SOURCE_DIR}/properties/propty.cpp)
  list(APPEND KORVID_DECKS grad_water_631gd grad_water_631gd_loop grad_water_631gd_c2v grad_water_2df grad_ch2_uhf
       grad_ch2_rohf grad_oh_uhf grad_oh_rohf grad_h2_gshell grad_water_nprint grad_water_check grad_water_maxit
       grad_h2_gshell_memory grad_nh3_c3v grad_water_terms grad_water_invariance grad_ch2_uhf_c2v grad_ch2_rohf_c2v
       grad_ethane_sto3g grad_water_efield grad_h3o_efield)
  # n-butane and n-hexane in 6-31G(d) at ICUT=12 against central differences of their energies,
  # by the default route and (hexane) by Rys quadrature alone.
  list(APPEND KORVID_DECKS grad_butane_icut12 grad_hexane_icut12 grad_hexane_icut12_rysquad)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA grad_water_631gd:4 grad_water_631gd_loop:4 grad_water_631gd_c2v:2
       grad_oh_uhf:2 grad_nh3_c3v:2 grad_water_terms:2 grad_ch2_uhf_c2v:2 grad_ch2_rohf_c2v:2 grad_ethane_sto3g:2 grad_water_efield:4)
  # A gradient stopped in its two-electron part, restarted from the dictionary file at stage 4.
  if(KORVID_TESTS)
    add_test(NAME deck_grad_h2_gshell_restart
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_h2_gshell_restart.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} $<TARGET_FILE:deckcheck>)
    set_tests_properties(deck_grad_h2_gshell_restart PROPERTIES LABELS deck TIMEOUT 120)
    # The analytic gradients of a UHF and an f-shell deck against central differences of energies.
    add_test(NAME deck_grad_central_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_central_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} grad_oh_uhf grad_water_2df)
    set_tests_properties(deck_grad_central_differences PROPERTIES LABELS deck TIMEOUT 600)
    korvid_long_test(deck_grad_central_differences)
  endif()
endif()
# A gradient stopped by its time limit inside the two-electron part and restarted at stage 4, with
# the saved orbitals cleaned by each restart's guess (1e-8) and uncleaned (1e-10); the stage-3
# restart from an energy run's dictionary file takes the stored orbital energies.
if(KORVID_TESTS)
  add_test(NAME deck_grad_timlim_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_timlim_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_grad_timlim_restart PROPERTIES LABELS deck TIMEOUT 240)
endif()
