# RUNTYP=VSCF on water RHF/6-31G(d) with psi4's Hessian: single-mode and pair potentials against
# nwchem's VSCF, the quartic force field, mode selection, overtones, combination states, VCI,
# three-mode coupling, the input refusals, runs on several processes and on process groups, and the
# $VIBSCF restart; the NH2 radical's UHF single-mode potential against nwchem.
if(EXISTS ${PROJECT_SOURCE_DIR}/geometry/vscf_driver.cpp)
  list(APPEND KORVID_DECKS vscf_water_diag vscf_water_pair vscf_water_qff vscf_water_qff_diag vscf_water_imode
       vscf_water_overtone vscf_water_comb vscf_water_vci vscf_water_triples vscf_water_dmdr vscf_water_pesall vscf_err_petyp vscf_err_nohess
       vscf_err_readv vscf_err_icas2 vscf_err_ngrid vscf_err_qff3 vscf_err_stpsz vscf_water_intcrd
       vscf_err_intcrd3 vscf_err_intcrd_nzvar vscf_water_zmat vscf_err_zmat_order vscf_water_intcrd_qff vscf_water_intcrd_pairs vscf_nh2_uhf_diag)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA vscf_water_diag:2 vscf_water_comb:4 vscf_water_groups:2 vscf_water_groups:4
       vscf_water_qff_groups:2 vscf_water_qff_groups:4
       vscf_water_intcrd:2 vscf_water_intcrd_pairs:2 vscf_nh2_uhf_diag:2 vscf_water_zmat:2)
  if(KORVID_TESTS)
    add_test(NAME deck_vscf_restart
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/vscf_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck>)
    set_tests_properties(deck_vscf_restart PROPERTIES LABELS deck TIMEOUT 240)
    add_test(NAME deck_vscf_groups_ircdata
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/vscf_groups_ircdata.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    set_tests_properties(deck_vscf_groups_ircdata PROPERTIES LABELS deck TIMEOUT 240)
    add_test(NAME deck_vscf_timlim_restart
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/vscf_timlim_restart.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} $<TARGET_FILE:deckcheck>)
    set_tests_properties(deck_vscf_timlim_restart PROPERTIES LABELS deck TIMEOUT 240)
  endif()
endif()
