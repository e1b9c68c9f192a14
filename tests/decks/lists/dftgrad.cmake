# Kohn-Sham gradients on the grid: a check run, and RKS, UKS and ROKS gradients against central
# differences of the program's own energies on the same grid (long-range corrected and meta-GGA
# functionals among them).
if(EXISTS ${PROJECT_SOURCE_DIR}/properties/propty.cpp)
  list(APPEND KORVID_DECKS dftgrad_water_check dftgrad_water_b3lyp_default dftgrad_water_b3lyp dftgrad_water_blyp
       dftgrad_water_svwn dftgrad_water_b3lyp_default_c2v dftgrad_ch2_uks_b3lyp dftgrad_ch2_uks_dftder
       dftgrad_nh3_b3lyp dftgrad_water_lcblyp dftgrad_ch2_uks_lcblyp dftgrad_water_m06 dftgrad_ch2_uks_m05)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA dftgrad_water_b3lyp_default:4 dftgrad_water_b3lyp_loop:4
       dftgrad_water_b3lyp_nxtval:4 dftgrad_water_lcblyp:2 dftgrad_water_m06:2)
  if(KORVID_TESTS)
    add_test(NAME deck_dftgrad_central_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_central_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} dftgrad_ch2_uks_b3lyp_fd dftgrad_ch2_roks_blyp_fd dftgrad_nh3_svwn_fd)
    set_tests_properties(deck_dftgrad_central_differences PROPERTIES LABELS deck TIMEOUT 1200)
    korvid_long_test(deck_dftgrad_central_differences)
  endif()
endif()
