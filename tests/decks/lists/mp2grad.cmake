# Analytic MP2 gradients, relaxed MP2 densities and MP2 natural orbitals.
list(APPEND KORVID_DECKS mp2grad_water_ae mp2grad_water_fc)
