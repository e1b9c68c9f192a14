# Correlation-consistent basis sets: energies against psi4 with the published sets typed in, the
# same energy from symmetric input and from four processes, refusals and table overflows.
list(APPEND KORVID_DECKS basis_cc_water_ccd basis_cc_water_ccd_c2v basis_cc_n2_ccq basis_cc_n2_ccq_d4h
     basis_cc_ch4_cc5_td basis_cc_sih4_cct basis_cc_ph3_accd basis_cc_nah_cct basis_cc_lif_cct basis_cc_cao_ccd
     basis_cc_hbr_cct basis_cc_kr2_cct_d4h basis_cc_ne_cc6 basis_cc_co_cctc basis_cc_ar_acctc basis_cc_water_cards
     basis_cc_water_ghost basis_cc_refuse_k_aug basis_cc_refuse_mn_cc6 basis_cc_shell_overflow basis_cc_prim_overflow)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA basis_cc_water_ccd:4 basis_cc_n2_ccq_d4h:4 basis_cc_refuse_k_aug:2)
