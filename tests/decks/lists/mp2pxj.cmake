# The distributed-data MP2 energies and RHF-MP2 and UMP2 gradients ($MP2 CODE=PXJ).
list(APPEND KORVID_DECKS mp2pxj_water mp2pxj_water_ae_loop mp2pxj_water_check mp2pxj_water_mempxj
     mp2pxj_water6_check mp2pxj_water6_memory mp2pxj_methane_td mp2pxj_methane_nosym mp2pxj_ch2_ump2
     mp2pxj_ch2_ump2_ae mp2pxj_oh_ump2 mp2pxj_li_ump2 mp2pxj_ch2_zapt mp2pxj_ch2_zapt_ae mp2pxj_oh_zapt
     mp2pxj_nh2_zapt mp2pxj_o2_zapt mp2pxj_water_grad mp2pxj_water_grad_ae
     mp2pxj_water_grad_maxitc mp2pxj_water_grad_check mp2pxj_water_grad_c1 mp2pxj_water_grad_nosym
     mp2pxj_water_prp mp2pxj_nh3_grad mp2pxj_water_grad_nword
     mp2pxj_ch2_ump2_grad mp2pxj_h2co_grad mp2pxj_water_grad_direct mp2pxj_h2_grad_l0
     mp2pxj_neon_grad mp2pxj_ch2_ump2_grad_ae mp2pxj_oh_ump2_grad mp2pxj_ch2_ump2_prp
     mp2pxj_h_ump2_grad mp2pxj_ch2_ump2_grad_nosym mp2pxj_nh3p_ump2_grad)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2pxj_water:4 mp2pxj_water_ae_loop:3 mp2pxj_water_mempxj:2
     mp2pxj_methane_td:4 mp2pxj_methane_nosym:2 mp2pxj_ch2_ump2:4 mp2pxj_ch2_ump2_ae:3 mp2pxj_oh_ump2:2
     mp2pxj_li_ump2:2 mp2pxj_ch2_zapt:4 mp2pxj_ch2_zapt_ae:2 mp2pxj_oh_zapt:4 mp2pxj_nh2_zapt:4
     mp2pxj_o2_zapt:4 mp2pxj_water_grad:2 mp2pxj_water_grad:4 mp2pxj_water_grad_ae:2
     mp2pxj_water_grad_ae:3 mp2pxj_water_grad_ae:4 mp2pxj_water_grad_c1:3 mp2pxj_water_grad_nosym:2
     mp2pxj_water_prp:2 mp2pxj_water_grad_maxitc:2 mp2pxj_nh3_grad:3
     mp2pxj_nh3_grad:4 mp2pxj_water_grad_nword:2
     mp2pxj_h2co_grad:2 mp2pxj_h2co_grad:4 mp2pxj_water_grad_direct:2 mp2pxj_h2_grad_l0:2
     mp2pxj_neon_grad:3 mp2pxj_ch2_ump2_grad:2 mp2pxj_ch2_ump2_grad:4 mp2pxj_ch2_ump2_grad_ae:3
     mp2pxj_ch2_ump2_grad_ae:4 mp2pxj_oh_ump2_grad:3 mp2pxj_oh_ump2_grad:4 mp2pxj_ch2_ump2_prp:2
     mp2pxj_h_ump2_grad:2 mp2pxj_ch2_ump2_grad_nosym:2 mp2pxj_nh3p_ump2_grad:3)
