# Auxiliary basis of the grid-free method: generation counted by hand from the parameter tables,
# in check runs (the integrals and SCF with it are not built yet).
list(APPEND KORVID_DECKS gfaux_water_aux1_check gfaux_methane_aux3_check gfaux_ghost_k_check)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gfaux_water_aux1_check:4)
