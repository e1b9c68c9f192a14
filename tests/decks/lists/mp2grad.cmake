# Analytic MP2 gradients, relaxed MP2 densities and MP2 natural orbitals.
list(APPEND KORVID_DECKS mp2grad_water_ae mp2grad_water_fc mp2grad_water_passes mp2grad_water_serial
     mp2grad_water_prp mp2grad_water_c1 mp2grad_water_maxitc mp2grad_water_check
     mp2grad_water_nosym mp2grad_water_direct mp2grad_nh3_c3v
     mp2grad_ch2_uhf_ae mp2grad_ch2_uhf_fc mp2grad_oh_uhf_ae mp2grad_oh_uhf_fc mp2grad_water_uhf
     mp2grad_ch2_uhf_passes mp2grad_ch2_uhf_mem mp2grad_ch2_uhf_maxitc mp2grad_ch2_uhf_check
     mp2grad_ch2_uhf_direct mp2grad_ch2_uhf_prp mp2grad_h2co_ae mp2grad_water_dipole)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2grad_water_serial:4 mp2grad_ch2_uhf_fc:4 mp2grad_oh_uhf_fc:4)
