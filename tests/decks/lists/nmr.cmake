# RUNTYP=NMR: GIAO RHF shielding tensors by the three integral strategies, formaldehyde, the
# trace of the two-electron engine (H2), the check run and the refusals.
list(APPEND KORVID_DECKS nmr_water nmr_water_inmem nmr_water_six nmr_h2co nmr_water_check nmr_water_c2v nmr_water_exetyp nmr_water_pteint nmr_water_pteint2
     nmr_h2_tedbg nmr_h2_tedbg_twopass nmr_err_uhf nmr_err_dft
     nmr_err_input nmr_err_atoms nmr_err_rohf nmr_err_gvb nmr_err_mp2 nmr_err_cityp nmr_err_cctyp nmr_err_am1
     nmr_err_dirscf nmr_err_two)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA nmr_err_np:2)
# The tensors of water translated, turned by 90 degrees, given in C2v and by the other strategies
# against the C1 run, and the printed dia- and paramagnetic terms against the total.
if(KORVID_TESTS)
  add_test(NAME deck_nmr_frames COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/nmr_frames.py ${PROJECT_SOURCE_DIR}
                                        ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_nmr_frames PROPERTIES LABELS deck TIMEOUT 300)
endif()
