# DZV (DH, BC), TZV, G3Large and the polarization-consistent sets: SCF energies against psi4
# (and nwchem for G3Large), symmetric input against C1, and the sets this machine lacks.
list(APPEND KORVID_DECKS named_water_pc1 named_water_apc2 named_water_apc2_c2v named_hf_pc1 named_hf_apc2
     named_nh3_tzv named_ph3_tzv named_ph3_mc named_ch4_dzv named_ch4_dh_td named_ch4_bc named_h2s_dzv named_geh4_dzv
     named_n2_g3l named_n2_g3l_dnh named_sih4_g3l named_cah2_g3l
     named_err_tzv_ti named_err_tzv_he named_err_dzv_na named_err_apc_k named_err_g3l_sc)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA named_water_apc2:4 named_ph3_tzv:4 named_n2_g3l_dnh:4 named_geh4_dzv:4
     named_err_tzv_ti:4 named_err_apc_k:4)
