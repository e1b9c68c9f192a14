# The last printed digits: quantities first order in the density, grid-free convergence, engines.
list(APPEND KORVID_DECKS digits_water_components)
list(APPEND KORVID_DECKS digits_water_grad_rysquad)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA digits_water_grad_rysquad:4)
