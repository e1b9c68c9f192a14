# Whole-molecule input (Z-matrix and Cartesian) and the relativistic options.
list(APPEND KORVID_DECKS zmat_water_c2v zmat_water_zmtmpc zmat_benzene_cart zmat_ethane_cart zmat_err_variable
     zmat_err_connection zmat_err_group zmat_err_cart_atoms zmat_relwfn_dk zmat_ammonia_dummy)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA zmat_water_c2v:2 zmat_ethane_cart:2 zmat_err_variable:2)
