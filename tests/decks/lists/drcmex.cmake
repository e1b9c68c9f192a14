# Classical trajectories (RUNTYP=DRC) and minimum-energy crossing points (RUNTYP=MEX).
list(APPEND KORVID_DECKS drc_nh3_deltat drc_nh3_nmanal drc_nh3_nmanal_nnm drc_nh3_ekin drc_nh3_novel drc_nh3_nvel drc_water_pair_sep drc_water_pair_app
     mex_err_equivalent mex_err_rohf_uhf mex_err_mcscf mex_err_cityp mex_ch2_nrdmos2 mex_ch2_grad1 mex_ch2_check
     drc_nh3_viblvl drc_nh3_scffail mex_ch2_scffail drc_water_c2v drc_water_c2v_asym mex_ch2_zmat mex_err_mcscf_off
     mex_err_mp2 mex_ch2_mp2 mex_err_mcscf_cistep)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mex_ch2_grad1:4 mex_ch2_nrdmos2:4 mex_ch2_zmat:4)

# The ammonia trajectory against the integration of psi4 gradients, at one and four processes, with
# its trajectory file, and continued from its own restart data after 50 steps.
if(KORVID_TESTS)
  foreach(np 1 4)
    add_test(NAME deck_drc_nh3_nnm_np${np}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/drc_trajectory.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/drc_nh3_nnm ${np})
    set_tests_properties(deck_drc_nh3_nnm_np${np} PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
  # The continuation from those restart data against psi4's integration from the same data.
  add_test(NAME deck_drc_nh3_nnm_cont
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/drc_trajectory.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/drc_nh3_nnm_cont 1 0 1e-6)
  set_tests_properties(deck_drc_nh3_nnm_cont PROPERTIES LABELS deck TIMEOUT 300)
  add_test(NAME deck_drc_nh3_nnm_split
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/drc_trajectory.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/drc_nh3_nnm 1 50)
  set_tests_properties(deck_drc_nh3_nnm_split PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The methylene crossing points (RHF singlet with ROHF triplet at one and four processes, UHF
# with UHF, singlet and triplet CASSCF at one and two) against psi4's constrained minimisations:
# R(CH), R(HH) in bohr and the energy.
if(KORVID_TESTS)
  foreach(case "mex_ch2;1;2.274429;2.819278;-38.3424740103" "mex_ch2;4;2.274429;2.819278;-38.3424740103"
               "mex_ch2_uhf;1;2.295905;2.775553;-38.3359545228"
               "mex_ch2_mcscf;1;2.189622;3.029249;-38.3845574315" "mex_ch2_mcscf;2;2.189622;3.029249;-38.3845574315")
    list(GET case 0 deck)
    list(GET case 1 np)
    list(SUBLIST case 2 3 ref)
    add_test(NAME deck_${deck}_np${np}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mex_crossing.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck} ${np} ${ref})
    set_tests_properties(deck_${deck}_np${np} PROPERTIES LABELS deck TIMEOUT 300)
  endforeach()
endif()
