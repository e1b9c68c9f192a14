# MCSCF over GUGA configurations: the CISTEP=GUGA CI step under the SOSCF and FULLNR convergers,
# with the core orbitals outside the table (DROPC) or among its levels; the JACOBI converger with
# its angle list; the QUAD converger; the refusals of JACOBI and QUAD.
list(APPEND KORVID_DECKS mcscf_water_guga_cas44 mcscf_ch2_t_guga_fullnr mcscf_ch2_t_guga_tei mcscf_water_guga_jacobi
     mcscf_water_jacobi_empty mcscf_water_jacobi_norot mcscf_err_jacobi_gradient mcscf_water_guga_quad
     mcscf_water_guga_fullnr mcscf_ch2_t_guga_quad mcscf_water_guga_quad_incore mcscf_water_guga_quad_check
     mcscf_water_guga_quad_damp
     mcgrad_water_guga_cas44)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcscf_water_guga_cas44:2 mcscf_ch2_t_guga_fullnr:2 mcscf_err_jacobi_parallel:2 mcscf_water_guga_quad:2
     mcscf_water_guga_fullnr:2)
# The CI Lagrangian of a GUGA CI ($LAGRAN): in memory, through DASORT, a check run, too few records.
list(APPEND KORVID_DECKS guga_water_lagran guga_water_lagran_sort guga_water_lagran_check guga_err_lagran_ndar)
if(KORVID_TESTS)
  # The MO-CI coupling vectors of the QUAD converger contracted with the CI vector give the
  # orbital gradient, with the core outside the table and among its levels.
  add_test(NAME deck_quad_coupling
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/quad_coupling.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_quad_coupling PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The state symmetry of the GUGA expansions of an MCSCF run in a non-Abelian group, including the
# printout that the master makes alone.
list(APPEND KORVID_DECKS mcscf_nh3_c3v_guga_states)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcscf_nh3_c3v_guga_states:2)
