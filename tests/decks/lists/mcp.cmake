# Model core potentials: built-in and $MCP potentials (deck, EXTBAS and MCPPATH files), the core
# removal, the atom and parameter tables, the print switches, the contraction strings and the
# stops; RHF, UHF, ROHF and MP2 energies against the recomputation of tests/decks/mcp_ref.py
# (psi4 integrals with the model-potential and projector matrices formed outside korvid),
# symmetric against C1 input, and runs on 1 against 2 or 4 processes.
list(APPEND KORVID_DECKS mcp_neh_nrlc mcp_neh_uhf mcp_neh_rohf mcp_neh_mp2 mcp_neh_print3
     mcp_neh_printm3 mcp_neh_read mcp_neh_nr mcp_ne2_d4h mcp_ne2_read_c1 mcp_kh_read mcp_kh_df
     mcp_lih_zero mcp_lih_twin mcp_neh_s211 mcp_neh_s22 mcp_neh_s301 mcp_neh_skip mcp_mcpinfo
     mcp_err_six mcp_err_match mcp_err_code mcp_err_nopp mcp_err_type mcp_err_qr mcp_err_na
     mcp_err_h mcp_err_nogroup mcp_err_noatom mcp_err_term2 mcp_err_prims mcp_err_extbas
     mcp_neh_hess mcp_neh_hess_nvib2 mcp_neh_hess_fullnum mcp_err_hess_analytic mcp_err_hess_analytic_test
     mcp_err_capacity mcp_err_shells mcp_err_smp mcp_kh_nrsc mcp_kh_nrsc_read mcp_xe2_qrlc
     mcp_xe2_qrlc_read mcp_rnh_qrlc mcp_rnh_qrlc_read mcp_mcpinfo_sets mcp_err_sn_blank mcp_err_ba_blank
     mcp_err_la_blank mcp_alh_nrlc mcp_err_al_p4 mcp_al2_dzp_read)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcp_neh_nrlc:4 mcp_ne2_d4h:4 mcp_neh_read:2 mcp_neh_uhf:2 mcp_xe2_qrlc:2)
if(KORVID_TESTS)
  add_test(NAME deck_mcp_neh_extbas
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcp_extbas.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_mcp_neh_extbas PROPERTIES LABELS deck TIMEOUT 120)
  add_test(NAME deck_mcp_al2_mcppath
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcp_al2_mcppath.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_mcp_al2_mcppath PROPERTIES LABELS deck TIMEOUT 120)
  # The converted library files of mcp/data/mcppath through MCPPATH against the same data typed in
  # the deck: Al2 with MCP-TZP and MCP-QZP; GaH (with a 6-31G hydrogen added to the library copy,
  # which has no hydrogen) and the single Ga+ ion with MCP-DZP.
  foreach(pair TZP:mcp_al2_tzp QZP:mcp_al2_qzp DZP:mcp_gah_dzp DZP:mcp_gap_dzp)
    string(REPLACE ":" ";" pair_parts ${pair})
    list(GET pair_parts 0 lib)
    list(GET pair_parts 1 stem)
    add_test(NAME deck_${stem}_mcppath
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcp_lib_pair.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${lib} ${stem})
    set_tests_properties(deck_${stem}_mcppath PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
  add_test(NAME deck_mcp_neh_mcppath
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcp_mcppath.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_mcp_neh_mcppath PROPERTIES LABELS deck TIMEOUT 120)
  add_test(NAME deck_mcp_neh_mcppath_np2
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcp_mcppath.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> 2)
  set_tests_properties(deck_mcp_neh_mcppath_np2 PROPERTIES LABELS "deck;parallel" TIMEOUT 120)
endif()
