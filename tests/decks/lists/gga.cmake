# Gradient-corrected, hybrid and long-range corrected Kohn-Sham energies against psi4 and nwchem.
list(APPEND KORVID_DECKS gga_water_pbe gga_water_pbe0 gga_water_b3lyp1 gga_water_pw91 gga_water_x3lyp
     gga_oh_uks_pbe0 gga_oh_uks_b3lyp1 gga_ch2_uks_pbe0 gga_ch2_uks_b3lyp1 gga_water_lcblyp gga_water_lcblyp_dir
     gga_err_lcblyp_nintic)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gga_oh_uks_pbe0:4 gga_water_lcblyp_dir:4)
# BP86 needs a large grid (500 x 5810) to hold 1e-7, so it gets two processes and a longer limit.
korvid_add_deck(gga_water_bp86 NP 2 TIMEOUT 600)
