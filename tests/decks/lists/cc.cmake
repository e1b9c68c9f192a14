# Closed-shell coupled cluster: $CCINP, the integral sort, the LCCD, CCD and CCSD iterations with
# extrapolation and restart, the printout and the driver; the noniterative triples.
list(APPEND KORVID_DECKS cc_water_ccsd cc_water_ccsd_c2v cc_water_lccd cc_water_ccd cc_water_ccsd_iconv7
     cc_water_ccsd_fv2 cc_water_ccsd_nu_no cc_h2_ccsd cc_water_ccsd_mxdiis0 cc_water_ccsd_maxcc2
     cc_water_ccsd_check cc_water_ccsd_nword_short cc_water_ccsd_nword_sort cc_water_surface
     cc_nh3_ccsd_c3v cc_water_ccsd_ccpvdz_sph cc_water_crcc_stretched cc_water_crcc_check
     cc_water_ccsdt_nword_short cc_water_crcc_intrip cc_water_crcc_surface cc_h2_quadruples
     cc_h2h2_quadruples cc_water_ccsdtq_memory_short cc_water_crccq_check)
# The distributed CCSD and CCSD(T) of a run on several processes.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA cc_water_ccsdt_pxj:2 cc_water_ccsdt_pxj:3 cc_water_ccsdt_pxj:4
     cc_water_ccsd_mxdiis0_pxj:2 cc_water_ccsd_mxdiis0_pxj:4 cc_water_ccsdt_pxj_ikcut:2
     cc_water_ccsdt_pxj_ikcut:3 cc_water_ccsd_pxj:5 cc_water_ccsd_pxj:8
     cc_water3_ccsd_pxj_nokeep:4 cc_water3_ccsd_pxj_mwords:2 cc_benzene_ccsdt_pxj:4)
# Benzene CCSD(T)/6-31G on four processes (NO = 15 on 4: an uneven division of the kept blocks),
# the process-based iterations: about 5 CPU seconds.
if(KORVID_TESTS)
  # A restart from the CCREST file of a converged run, also with the small amplitudes dropped.
  add_test(NAME deck_cc_water_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_water_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cc_water_restart PROPERTIES LABELS deck TIMEOUT 120)
endif()
if(KORVID_TESTS)
  # C1 and C2v input, and the plain iterations, against the extrapolated C1 run.
  add_test(NAME deck_cc_water_compare
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_water_compare.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cc_water_compare PROPERTIES LABELS deck TIMEOUT 120)
endif()
if(KORVID_TESTS)
  # The checks of $CCINP and the driver's branches that stop, a table of cases.
  add_test(NAME deck_cc_input_errors
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cc_input_errors PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # CR-CC in one pass and in two, R-CC and CCSD(T) of one molecule against the peers and each other.
  add_test(NAME deck_cc_water_triples
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_water_triples.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cc_water_triples PROPERTIES LABELS deck TIMEOUT 180)
endif()
if(KORVID_TESTS)
  # CCSD(TQ) and CR-CC(Q) of one molecule, from C1 and C2v input and with the memory just filled,
  # against the CR-CC run and each other.
  add_test(NAME deck_cc_water_quadruples
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_water_quadruples.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cc_water_quadruples PROPERTIES LABELS deck TIMEOUT 240)
  # The distributed CCSD restarted from the CCREST file of a converged run on as many processes.
  foreach(np 2 4)
    add_test(NAME deck_cc_pxj_restart_np${np}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_pxj_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${np})
    set_tests_properties(deck_cc_pxj_restart_np${np} PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  endforeach()
  # Restarts on 1, 2 and 3 processes from the restart files of runs on 1 and 2: the orbitals'
  # phases differ between process counts.
  add_test(NAME deck_cc_restart_process_counts
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_restart_process_counts.sh ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR} $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_cc_restart_process_counts PROPERTIES LABELS "deck;parallel" TIMEOUT 300 PROCESSORS 3)
  # The node-based iterations (a pool between the two needs) against the process-based ones and
  # psi4, on uneven divisions too (3: the occupied triples; 5: the occupied orbitals over the nodes,
  # NO = 12, and the virtual ones); on two processes also a restart, no extrapolation and too small
  # a pool.
  foreach(np 2 3 5)
    set(all "")
    if(np EQUAL 2)
      set(all all)
    endif()
    add_test(NAME deck_cc_pxj_node_np${np}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/cc_pxj_node.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${np} cc_water3_ccsdt_pxj_node ${all})
    set_tests_properties(deck_cc_pxj_node_np${np} PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  endforeach()
endif()
