# Property requests at points: the input stops now; the values once the property step runs.
list(APPEND KORVID_DECKS props_points_err_101 props_points_err_elmom_grid props_points_err_nopoints
     props_points_err_collinear props_points_err_iefld3 props_points_err_morb props_points_err_gridsize
     props_points_err_where)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA props_points_err_101:2 props_points_err_nopoints:2)
