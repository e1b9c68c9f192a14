# Second-order CI (CITYP=FSOCI): water 6-31G against psi4 (energies, spins, matching, natural
# occupations and dipole of the density), the general family at SZ=1, one state alone, the ORMAS
# identity; the $SODET checks, the space counts, the check run and the Davidson blocks; ORBS=NOS.
list(APPEND KORVID_DECKS soci_water soci_water_sz1 soci_water_one soci_ormas_identity)
if(KORVID_TESTS)
  add_test(NAME deck_soci_inputs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soci_inputs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soci_inputs PROPERTIES LABELS deck TIMEOUT 300)
  # ORBS=NOS from a dictionary file that holds natural orbitals, against the same orbitals as $VEC.
  add_test(NAME deck_soci_nos
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soci_nos.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soci_nos PROPERTIES LABELS deck TIMEOUT 300)
endif()
