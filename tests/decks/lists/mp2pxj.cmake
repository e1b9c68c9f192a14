# The distributed-data MP2 energies, RHF-MP2 and UMP2 gradients and ZAPT2 relaxed densities ($MP2
# CODE=PXJ).
list(APPEND KORVID_DECKS mp2pxj_water mp2pxj_water_ae_loop mp2pxj_water_check mp2pxj_water_mempxj
     mp2pxj_water6_check mp2pxj_water6_memory mp2pxj_methane_td mp2pxj_methane_nosym mp2pxj_ch2_ump2
     mp2pxj_ch2_ump2_ae mp2pxj_oh_ump2 mp2pxj_li_ump2 mp2pxj_ch2_zapt mp2pxj_ch2_zapt_ae mp2pxj_oh_zapt
     mp2pxj_nh2_zapt mp2pxj_o2_zapt mp2pxj_water_grad mp2pxj_water_grad_ae
     mp2pxj_water_grad_maxitc mp2pxj_water_grad_check mp2pxj_water_grad_c1 mp2pxj_water_grad_nosym
     mp2pxj_water_prp mp2pxj_nh3_grad mp2pxj_water_grad_nword
     mp2pxj_ch2_ump2_grad mp2pxj_h2co_grad mp2pxj_water_grad_direct mp2pxj_h2_grad_l0
     mp2pxj_neon_grad mp2pxj_ch2_ump2_grad_ae mp2pxj_oh_ump2_grad mp2pxj_ch2_ump2_prp
     mp2pxj_h_ump2_grad mp2pxj_ch2_ump2_grad_nosym mp2pxj_nh3p_ump2_grad mp2pxj_water_grad_nosum mp2pxj_water2_screen)
# ZAPT2 relaxed densities through the distributed ZAPT2 gradient code.
list(APPEND KORVID_DECKS mp2pxj_ch2_zapt_prp mp2pxj_ch2_zapt_prp_ae mp2pxj_ch2_zapt_prp_c1 mp2pxj_oh_zapt_prp
     mp2pxj_nh2_zapt_prp mp2pxj_o2_zapt_prp mp2pxj_nf_zapt_prp mp2pxj_nf_zapt_prp_c1 mp2pxj_nf5_zapt_prp
     mp2pxj_nf_zapt)
# ZAPT2 gradients.
list(APPEND KORVID_DECKS mp2pxj_ch2_zapt_grad mp2pxj_ch2_zapt_grad_ae_c1 mp2pxj_oh_zapt_grad mp2pxj_nh2_zapt_grad
     mp2pxj_nf_zapt_grad mp2pxj_nf_zapt_grad_c1 mp2pxj_water_rohf_zapt_grad mp2pxj_nh3p_zapt_grad
     mp2pxj_o2_triplet_zapt_grad mp2pxj_ch2_zapt_grad_nosym)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2pxj_ch2_zapt_grad:2 mp2pxj_ch2_zapt_grad:4 mp2pxj_ch2_zapt_grad_ae_c1:2
     mp2pxj_ch2_zapt_grad_ae_c1:3 mp2pxj_oh_zapt_grad:3 mp2pxj_nh2_zapt_grad:4 mp2pxj_nf_zapt_grad:2
     mp2pxj_water_rohf_zapt_grad:2 mp2pxj_nh3p_zapt_grad:3
     mp2pxj_o2_triplet_zapt_grad:2 mp2pxj_ch2_zapt_grad_nosym:2)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2pxj_ch2_zapt_prp:4 mp2pxj_ch2_zapt_prp_ae:2 mp2pxj_ch2_zapt_prp_c1:2
     mp2pxj_oh_zapt_prp:3 mp2pxj_nh2_zapt_prp:4 mp2pxj_o2_zapt_prp:2 mp2pxj_nf_zapt_prp:2 mp2pxj_nf5_zapt_prp:2)
if(KORVID_TESTS)
  # The ZAPT2 relaxed dipole against five-point field differences of the ZAPT2 energy.
  add_test(NAME deck_mp2pxj_zapt_finite_field
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/mp2pxj_zapt_finite_field.sh ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mp2pxj_zapt_finite_field PROPERTIES LABELS deck TIMEOUT 120)
endif()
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
     mp2pxj_h_ump2_grad:2 mp2pxj_ch2_ump2_grad_nosym:2 mp2pxj_nh3p_ump2_grad:3
     mp2pxj_water_grad_nosum:2 mp2pxj_water2_screen:3)
