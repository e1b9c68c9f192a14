# RHF convergers: second-order steps, DIIS, energy minimisation, level shift, direct SCF, against psi4.
list(APPEND KORVID_DECKS conv_water_diis conv_water_swdiis conv_water_dem conv_water_shift conv_nh3_c3v
     conv_water_direct conv_water_direct_full conv_water_direct_rebuild)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA conv_nh3_c3v:2 conv_water_diis:2 conv_water_direct:4 conv_water_direct_full:2)
