# Geometry searches in Cartesian coordinates: RHF and UHF minima against psi4 from C1 and
# symmetric starts, at one and four processes; the edge cases and input errors of the search.
list(APPEND KORVID_DECKS opt_water_sto3g opt_water_sto3g_c2v opt_nh3_sto3g opt_nh3_sto3g_c3v opt_ch2_uhf_sto3g
     opt_err_scf opt_err_ifcart_all opt_err_ifcart_range opt_err_statpt opt_err_both_lists opt_err_sadpoint_nohess
     opt_water_nstep opt_water_ifcart opt_water_nr opt_water_rfo opt_water_check opt_water_converged opt_nh3_saddle opt_nh3_stpt
     opt_water_virial opt_water_schlegel_cart)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA opt_water_sto3g:4 opt_nh3_sto3g_c3v:2)
# An interrupted search continued from its dictionary file with RESTAR.
if(KORVID_TESTS)
  add_test(NAME deck_opt_water_restart
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/opt_water_restart.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_opt_water_restart PROPERTIES LABELS deck TIMEOUT 120)
endif()
# The final approximate Hessian of a search read back by the next one.
if(KORVID_TESTS)
  add_test(NAME deck_opt_water_hessread
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/opt_water_hessread.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_opt_water_hessread PROPERTIES LABELS deck TIMEOUT 120)
endif()
# Minima with psi4's own library basis on the $DATA cards (opt_psi4_refs.py writes these decks).
list(APPEND KORVID_DECKS opt_water_631gd opt_nh3_631gd opt_ethane_sto3g opt_ethane_631gd opt_ch2_uhf_631gd
     opt_hcn_saddle)
# Planar and linear molecules searched in C1, whose gradient off the plane or axis is noise.
list(APPEND KORVID_DECKS opt_ethylene_321g opt_hexatriyne_321g)
# The same search points from C1 and symmetric input of one start, and from one and four processes.
if(KORVID_TESTS)
  add_test(NAME deck_opt_same_path_water
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/opt_same_path.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   opt_water_sto3g:1 opt_water_sto3g_c2v:1 opt_water_sto3g:4)
  add_test(NAME deck_opt_same_path_ammonia
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/opt_same_path.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   opt_nh3_sto3g_c1sym:1 opt_nh3_sto3g_c3v:1 opt_nh3_sto3g_c3v:4)
  add_test(NAME deck_opt_same_path_ethylene
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/opt_same_path.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   opt_ethylene_321g:1 opt_ethylene_321g_d2h:1)
  set_tests_properties(deck_opt_same_path_water deck_opt_same_path_ammonia deck_opt_same_path_ethylene
                       PROPERTIES LABELS deck TIMEOUT 240)
endif()
# MOVIE frames on IRCDATA read back and compared with the points of the search.
if(KORVID_TESTS)
  add_test(NAME deck_opt_water_movie
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/opt_water_movie.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_opt_water_movie PROPERTIES LABELS deck TIMEOUT 120)
endif()
