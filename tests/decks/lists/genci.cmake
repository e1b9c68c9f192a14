# General CI over determinant lists: space products from $GCILST completed to whole spin families,
# the same products shuffled with their irreps printed, the complete active space of one irrep
# against the full CI, the densities and natural orbitals of that list, and the correlation-energy
# analysis (ANALYS) of the general and of the full CI.
list(APPEND KORVID_DECKS genci_water_gcilst genci_water_gcilst_order genci_water_sacas genci_water_root3
     genci_water_dm2 genci_water_dm2_pures genci_water_dm2_short genci_water_check genci_water_analys
     genci_water_analys_noref det_water_analys genci_err_sacas_irreps)
if(KORVID_TESTS)
  # The densities on WORK15 and the natural occupations against the full CI's, and a list file
  # read back by GLIST=EXTRNL, whole and cut short.
  add_test(NAME deck_genci_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/genci_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_genci_records PROPERTIES LABELS deck TIMEOUT 300)
endif()
