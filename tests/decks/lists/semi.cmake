# Semi-empirical MNDO, AM1 and PM3: heats of formation, charges, dipoles and a gradient against
# MOPAC 7.01; identities, optimisation and Hessian runs; the stops of the set-up.
foreach(mol water nh3 h2co ch3 hcl cl2)
  foreach(method mndo am1 pm3)
    list(APPEND KORVID_DECKS semi_${mol}_${method})
  endforeach()
endforeach()
list(APPEND KORVID_DECKS semi_h2co_pm3_grad)
list(APPEND KORVID_DECKS semi_stop_pm3_boron semi_stop_am1_lithium semi_lih_mndo semi_stop_veska semi_stop_element103
     semi_stop_31_types)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA semi_water_pm3:4)
if(KORVID_TESTS)
  add_test(NAME semi_identities COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/semi_identities.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(semi_identities PROPERTIES LABELS deck TIMEOUT 300)
endif()
list(APPEND KORVID_DECKS semi_water_pm3_opt semi_water_pm3_hess semi_water_pm3_tdhf)
if(KORVID_TESTS)
  # Heats of small molecules of every element and method against mopac 22 (MOPAC 7.01 for the MNDO
  # sparkles), each row converging at NCONV=8 with the converger it asks for (semi_heats.table).
  add_test(NAME semi_heats COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/semi_heats.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(semi_heats PROPERTIES LABELS deck TIMEOUT 300
                       ENVIRONMENT "KORVID_BUILD=${PROJECT_BINARY_DIR};KORVID_END_PAUSE=0;OPENBLAS_NUM_THREADS=1")
endif()
if(KORVID_TESTS)
  # The printed rows of the Hueckel orbital energies lie within 0.01 of what the generator computes.
  add_test(NAME semi_eneg_printed_rows COMMAND ${PROJECT_SOURCE_DIR}/scripts/nddo_eneg.py --check)
  set_tests_properties(semi_eneg_printed_rows PROPERTIES LABELS deck TIMEOUT 300
                       ENVIRONMENT "KORVID_NO_BUILD=1;KORVID_BUILD=${PROJECT_BINARY_DIR}")
endif()
