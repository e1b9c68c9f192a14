# Kohn-Sham energies on atom-centred grids against psi4, the grid stages, symmetry and processes.
list(APPEND KORVID_DECKS dft_water_svwn dft_water_blyp dft_water_b3lyp dft_water_bhhlyp dft_water_roks
     dft_ch2_uks_b3lyp dft_oh_uks_blyp dft_water_default dft_water_default_c2v dft_water_sg1
     dft_h_uks_svwn dft_water_polar_c1 dft_water_polar_c2v dft_water_polar_c2v_nphi22 dft_nh3_default_c1
     dft_nh3_default_c3v dft_water_switch_at_swoff
     dft_hco_uks_pause_keeps_grid dft_err_switch_below_conv dftopt_water_switch dftopt_ch2_uks_switch
     dft_water_svwn1_sto3g dft_nh2_uks_svwn1_sto3g dft_nh2_roks_svwn1_sto3g
     dft_water_noconv_unconverged dft_water_nrad24)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA dft_water_default:4 dft_ch2_uks_b3lyp:2 dft_water_polar_c2v:4 dft_nh2_uks_svwn1_sto3g:2)
