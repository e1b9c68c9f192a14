# Auxiliary basis of the grid-free method: generation counted by hand from the parameter tables,
# in check runs; a basis without auxiliary shells equals the run without one; refusals. (The SCF
# with auxiliary shells is not built yet; its integrals are checked by dft_gfaux_test.)
list(APPEND KORVID_DECKS gfaux_water_aux1_check gfaux_methane_aux3_check gfaux_ghost_k_check gfaux_kplus_no_shells
     gfaux_err_three_aux1)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gfaux_water_aux1_check:4 gfaux_kplus_no_shells:4)
