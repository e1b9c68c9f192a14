# Reaction paths (RUNTYP=IRC) and saddle points by hypersphere walks (METHOD=CONOPT).
list(APPEND KORVID_DECKS)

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
