# Potential-surface scans: one- and two-coordinate maps against psi4 single points at the
# displaced geometries (regular grids and lists, a group atom in both groups, a gradient or a
# functional as second job), a diatomic with a second coordinate, and the refused $SURF inputs.
list(APPEND KORVID_DECKS surface_water_oh surface_water_2d surface_water_grad surface_water_dft surface_nh3_grid
     surface_methanol_2d surface_h2_ivec2 surface_err_nogroup surface_err_nosteps surface_err_noatoms
     surface_err_vec1same surface_err_vec1range surface_err_vec2range surface_err_twocorr surface_err_longlist
     surface_water_relaxed)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA surface_water_oh:4 surface_water_2d:4 surface_methanol_2d:4
     surface_err_vec1range:2 surface_water_relaxed:4)
# Gradient-free minimisation: the water minimum over HINT coordinates against psi4 in C1 and C2v,
# a restart from printed groups, the rebuild with symmetry images, the helium exponent against
# its closed form, and the refused $TRUDGE and $TRURST inputs.
list(APPEND KORVID_DECKS trudge_water_hint trudge_water_restart trudge_water_c2v trudge_water_c2v_check
     trudge_he_exponent trudge_err_notrudge trudge_err_npar trudge_err_kind trudge_err_atom trudge_err_rnot
     trudge_err_optmiz trudge_he_dk)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA trudge_water_hint:4 trudge_water_c2v:4 trudge_water_restart:4
     trudge_he_exponent:4 trudge_he_dk:4)
# A search ended by its time limit (inside an energy or at its own checks) and continued from the
# groups it printed.
if(KORVID_TESTS)
  add_test(NAME deck_trudge_timlim_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/trudge_timlim_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_trudge_timlim_restart PROPERTIES LABELS deck TIMEOUT 240)
endif()
