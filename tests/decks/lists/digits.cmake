# The last printed digits: quantities first order in the density, grid-free convergence, engines.
list(APPEND KORVID_DECKS digits_water_components)
