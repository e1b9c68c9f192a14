# Second-order perturbation theory: $MP2 input and the serial energies.
list(APPEND KORVID_DECKS mp2_water_lmomp2_boys mp2_err_lmomp2_core mp2_water_c1 mp2_water_c2v_ae mp2_water_c2v_direct mp2_water_c2v_nosym mp2_water_uhf
     mp2_ch2_ump2 mp2_ch2_ump2_ae mp2_ch2_rmp2 mp2_ch2_rmp2_ae mp2_err_allcore mp2_err_nacore mp2_err_several
     mp2_water_nword_min mp2_water_nword_short mp2_water_direct_short mp2_water_direct_method3
     mp2_ch2_zapt mp2_ch2_zapt_ae mp2_water_rohf_zapt mp2_oh_ump2 mp2_oh_rmp2 mp2_oh_zapt
     mp2_water_check mp2_water_unconverged mp2_water_dist
     mp2_water_uhf_cores mp2_water_uhf_cores_passes mp2_nh3_c3v
     mp2_water_method3 mp2_water_method3_pairs mp2_water_c2v_method3_passes mp2_water_alt_short
     mp2_water_check_method3 mp2_ch2_ump2_method3 mp2_ch2_rmp2_method3 mp2_water_uhf_cores_short
     mp2_water3_rohf_zapt_passes mp2_ch2_zapt_check mp2_water_lmomp2 mp2_ch2_ump2_direct_method3
     mp2_water_incore mp2_ch2_ump2_incore mp2_ch2_zapt_incore mp2_ch2_zapt_direct
     mp2_water3_rohf_zapt_direct_passes mp2_water_c2v_moread_mixed mp2_water_par_passes
     mp2_water_uhf_cores_par mp2_oh_ump2_ae mp2_oh_rmp2_ae mp2_oh_zapt_ae mp2_water_c2v_direct_method4
     mp2_water_ccd_spher)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2_water_c1:4 mp2_water_c2v_direct:4 mp2_water_c2v_nosym:4 mp2_ch2_ump2:4
     mp2_ch2_ump2_ae:4 mp2_ch2_rmp2:4 mp2_err_several:2 mp2_ch2_zapt:4 mp2_ch2_zapt_ae:4
     mp2_oh_ump2:4 mp2_oh_rmp2:4 mp2_oh_zapt:4 mp2_water_dist:4 mp2_water_uhf_cores_passes:4
     mp2_water_method3:4 mp2_ch2_ump2_method3:4 mp2_water_incore:4 mp2_ch2_zapt_direct:4
     mp2_water_par_passes:3 mp2_water_par_passes:8 mp2_water_dist:8
     mp2_water_uhf_cores_par:4 mp2_ch2_rmp2_ae:4 mp2_oh_ump2_ae:4 mp2_oh_rmp2_ae:4 mp2_oh_zapt_ae:4
     mp2_water_ccd_spher:4)
