# RUNTYP=TDHFX: the extended response package, driven card by card by $TDHFX.
list(APPEND KORVID_DECKS tdhfx_water_alpha tdhfx_cards tdhfx_empty tdhfx_err_nogroup tdhfx_err_keyword tdhfx_err_dir
     tdhfx_deriv_nofreq tdhfx_water_cnv_deriv
     tdhfx_water_beta tdhfx_n2_beta tdhfx_water_gamma tdhfx_water_beta_ni tdhfx_water_gamma_ni)
list(APPEND KORVID_DECKS tdhfx_err_uhf tdhfx_err_mp2)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tdhfx_err_np:2)
