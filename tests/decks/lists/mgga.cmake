# Meta-GGA Kohn-Sham energies (M05, M05-2X, M06, M06-L, M06-2X, M06-HF, VS98) against psi4.
list(APPEND KORVID_DECKS mgga_water_m05 mgga_water_m05_2x mgga_water_m06 mgga_water_m06_l mgga_water_m06_2x
     mgga_water_m06_hf mgga_water_vs98 mgga_oh_uks_m05 mgga_oh_uks_m05_2x mgga_oh_uks_m06 mgga_oh_uks_m06_l
     mgga_oh_uks_m06_2x mgga_oh_uks_m06_hf mgga_oh_uks_vs98 mgga_water_m06_2x_c1 mgga_water_roks_m06_2x
     mgga_water_m06_2xx mgga_water_m06c mgga_water_prttau mgga_h_uks_m06_2x)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mgga_water_m06_2x_c1:4 mgga_oh_uks_m06:4)
