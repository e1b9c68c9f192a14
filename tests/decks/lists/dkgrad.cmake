# Douglas-Kroll gradients by differences of the one-electron step: against nwchem's analytic DK2
# gradient in a basis of primitives (two step sizes), symmetric modes against Cartesian
# displacements, one and four processes, and central differences of the program's own energies.
if(EXISTS ${PROJECT_SOURCE_DIR}/derivatives/qrnumder.cpp)
  list(APPEND KORVID_DECKS dkgrad_hbr_prim dkgrad_hbr_prim_qr2 dkgrad_hbr_axis dkgrad_hbr_axis_cart dkgrad_h2se dkgrad_h2se_loop)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA dkgrad_h2se:4 dkgrad_h2se_loop:4)
  if(KORVID_TESTS)
    add_test(NAME deck_dkgrad_central_differences
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_central_differences.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} dkgrad_hbr_axis dkgrad_h2se)
    set_tests_properties(deck_dkgrad_central_differences PROPERTIES LABELS deck TIMEOUT 900)
    korvid_long_test(deck_dkgrad_central_differences)
    # The processes and the load-balance types against each other on one BLAS kernel.
    add_test(NAME deck_dkgrad_h2se_same
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 1e-9
                     dkgrad_h2se:1 dkgrad_h2se:4 dkgrad_h2se_loop:1 dkgrad_h2se_loop:4)
    set_tests_properties(deck_dkgrad_h2se_same PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  endif()
endif()
