# The integral-direct RHF-MP2 energy and gradient ($MP2 CODE=ZUV).
list(APPEND KORVID_DECKS mp2zuv_water mp2zuv_water_ae_loop mp2zuv_methane_td mp2zuv_water_private mp2zuv_water_check mp2zuv_water_scs
     mp2zuv_err_memory mp2zuv_ammonia_c3v mp2zuv_water_groups mp2zuv_water_shells
     mp2zuv_grad_water_fc mp2zuv_grad_water_ae mp2zuv_grad_nh3_c3v mp2zuv_grad_maxitc mp2zuv_grad_check
     mp2zuv_grad_err_memory mp2zuv_grad_water_fc_loop mp2zuv_grad_h2co mp2zuv_grad_h2 mp2zuv_grad_neon)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2zuv_water:2 mp2zuv_water:4 mp2zuv_water_ae_loop:3 mp2zuv_methane_td:4
     mp2zuv_water_private:2 mp2zuv_water_groups:2 mp2zuv_err_memory:2 mp2zuv_ammonia_c3v:3
     mp2zuv_grad_water_fc:2 mp2zuv_grad_water_fc:4 mp2zuv_grad_water_ae:2 mp2zuv_grad_water_ae:3
     mp2zuv_grad_nh3_c3v:4 mp2zuv_grad_maxitc:2 mp2zuv_groups_default:2 mp2zuv_grad_water_fc_loop:3 mp2zuv_grad_h2co:3 mp2zuv_grad_h2:4 mp2zuv_grad_neon:3)
