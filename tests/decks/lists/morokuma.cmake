# RUNTYP=MOROKUMA: the Kitaura-Morokuma and RVS decompositions of the water dimer, the HF trimer,
# ammonia-borane and an HF dimer of equivalent monomers against psi4 (monomer, ghost-atom and
# complex energies, ES and EX), the CTPLX split, the energies read back with RDENG, monomers
# started from their $VEC groups, a time limit reached between stages, the guess reordering
# switched off, integrals partly kept in memory, and the refusals of the
# input and set-up (SCF-MI among them).
list(APPEND KORVID_DECKS morokuma_water_n31g morokuma_water_sto3g morokuma_rvs_only morokuma_rdeng_short
     morokuma_rdeng_mismatch morokuma_rdeng_toolong morokuma_err_direct morokuma_err_uhf morokuma_err_spher
     morokuma_err_onemono morokuma_err_odd morokuma_err_nothing morokuma_err_keyword morokuma_err_noemoro
     morokuma_hf3_n31g morokuma_nh3bh3_n31g morokuma_equm morokuma_water_ctplx morokuma_rdeng_full
     morokuma_water_vec morokuma_timlim
     morokuma_norder morokuma_incore morokuma_err_scfmi)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA morokuma_water_sto3g:4 morokuma_hf3_n31g:4 morokuma_water_vec:2 morokuma_timlim_p4:4)
if(KORVID_TESTS)
  # Effective and model core potentials, the applied field and the DK (uncontracted and
  # contracted), RESC and NESC Hamiltonians in the stages: the monomer, counterpoise and complex
  # stages equal plain RHF runs with the same term, and the table adds up.
  foreach(mode ecp mcp efield dk dkc resc dkfield nesc)
    add_test(NAME deck_morokuma_${mode}_same COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/morokuma_stage_same.sh
                                                     ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${mode})
    set_tests_properties(deck_morokuma_${mode}_same PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
  # The stages' p.V.p and model-potential passes dealt out over processes.
  foreach(mode dk mcp)
    add_test(NAME deck_morokuma_${mode}_same_np4 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/morokuma_stage_same.sh
                                                         ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${mode} 4)
    set_tests_properties(deck_morokuma_${mode}_same_np4 PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  endforeach()
endif()
