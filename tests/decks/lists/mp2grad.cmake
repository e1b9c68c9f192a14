# Analytic MP2 gradients, relaxed MP2 densities and MP2 natural orbitals.
list(APPEND KORVID_DECKS mp2grad_water_ae mp2grad_water_fc mp2grad_water_passes mp2grad_water_serial
     mp2grad_water_prp mp2grad_water_c1 mp2grad_water_maxitc mp2grad_water_check
     mp2grad_water_nosym mp2grad_water_direct mp2grad_nh3_c3v)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2grad_water_serial:4)
