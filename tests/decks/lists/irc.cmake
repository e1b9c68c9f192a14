# Reaction paths (RUNTYP=IRC) and saddle points by hypersphere walks (METHOD=CONOPT).
list(APPEND KORVID_DECKS irc_err_pace irc_err_nohess irc_err_hessmin irc_err_gs2_nohess irc_err_quad_sab irc_err_scf
     irc_err_hcn_past_min irc_nh3_linear irc_nh3_quad irc_nh3_ampc4 irc_nh3_rk4 irc_nh3_linear_npoint1 irc_nh3_readqb irc_nh3_cmode irc_nh3_seabis irc_hcn_rk4_zmat irc_conopt_hcn
     irc_h2_straight irc_h2_straight_nostab irc_h2_gs2_stotal irc_h2_ampc4 irc_nh3_check_gs2 irc_nh3_check_linear
     irc_conopt_centre)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA irc_conopt_hcn:4 irc_nh3_ampc4:4 irc_h2_ampc4:4)

# The GS2 paths of HCN/HNC against psi4's optking IRC, at one and four processes.
if(KORVID_TESTS)
  foreach(case "irc_hcn_gs2_hnc;1" "irc_hcn_gs2_hcn;1" "irc_hcn_gs2_hnc;4" "irc_hcn_gs2_hcn;4")
    list(GET case 0 deck)
    list(GET case 1 np)
    add_test(NAME deck_${deck}_np${np}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_path.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck} ${np})
    set_tests_properties(deck_${deck}_np${np} PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
endif()
# A GS2 path continued from its punched $IRC and $HESS repeats the longer run.
if(KORVID_TESTS)
  add_test(NAME deck_irc_restart_gs2
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_hcn_gs2_hnc 2)
  set_tests_properties(deck_irc_restart_gs2 PROPERTIES LABELS deck TIMEOUT 300)
endif()
# FORWRD=.TRUE. and .FALSE. from a planar saddle point give mirror-image paths.
if(KORVID_TESTS)
  add_test(NAME deck_irc_nh3_mirror
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_mirror.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_nh3_mirror)
  set_tests_properties(deck_irc_nh3_mirror PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The five paces follow one path: their energies at equal path length approach each other as the
# stride is halved.
if(KORVID_TESTS)
  add_test(NAME deck_irc_nh3_paces
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_paces.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   ${CMAKE_CURRENT_SOURCE_DIR}/decks/irc_nh3_mirror)
  set_tests_properties(deck_irc_nh3_paces PROPERTIES LABELS deck TIMEOUT 300)
endif()
