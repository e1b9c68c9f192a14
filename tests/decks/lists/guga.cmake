# GUGA CI: distinct row tables, the integral sort, the loop-driven Hamiltonian and the Davidson
# diagonalisation, against psi4 detci; the memory and algorithm choices; the input checks and stops.
list(APPEND KORVID_DECKS guga_nh3_c3v_split guga_water_cisd guga_water_cisd_files guga_water_fors guga_water_soci guga_water_foci
     guga_water_triplet guga_water_rohf guga_nh3_c3v guga_n2_d4h guga_ch2_gvb guga_water_spher guga_water_check guga_err_tail guga_err_group guga_err_scf guga_err_itermx
     guga_water_sa guga_water_root2 guga_water_root2_iblock guga_water_onecsf)
# A negative orbital count of $CIDRT stops as an input error.
list(APPEND KORVID_DECKS guga_err_negative)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA guga_water_cisd:4 guga_water_fors:2 guga_water_sa:2)
# The symmetry of each CI state in a non-Abelian group (its determinant-pair sum is shared out
# over the processes), and the stop for degenerate orbitals that are not adjacent.
list(APPEND KORVID_DECKS guga_nh3_c3v_states guga_ch4_td_states guga_n2_d4h_states guga_err_adjacent)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA guga_nh3_c3v_states:2 guga_ch4_td_states:2 guga_n2_d4h_states:2)
if(KORVID_TESTS AND Python3_FOUND)
  # The natural orbitals, the dipole and the density record that the runs leave, against psi4.
  add_test(NAME deck_guga_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/guga_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_guga_records PROPERTIES LABELS deck TIMEOUT 300)
endif()
