# Potential-surface scans: one- and two-coordinate maps against psi4 single points at the
# displaced geometries, a diatomic with a second coordinate, and the refused $SURF inputs.
list(APPEND KORVID_DECKS surface_water_oh surface_water_2d surface_water_grad surface_water_dft surface_h2_ivec2 surface_err_nogroup surface_err_nosteps
     surface_err_noatoms surface_err_vec1same surface_err_vec1range surface_err_vec2range surface_err_twocorr
     surface_err_longlist)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA surface_water_oh:4 surface_water_2d:4 surface_err_vec1range:2)
# Gradient-free minimisation over HINT coordinates: the water minimum against psi4 in C1 and
# C2v, the rebuild with symmetry images, and the refused $TRUDGE and $TRURST inputs.
list(APPEND KORVID_DECKS trudge_water_hint trudge_water_restart trudge_water_c2v trudge_water_c2v_check trudge_he_exponent trudge_err_notrudge trudge_err_npar
     trudge_err_kind trudge_err_atom trudge_err_rnot trudge_err_optmiz)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA trudge_water_hint:4 trudge_water_c2v:4 trudge_water_restart:4)
