# Second-order CI (CITYP=FSOCI): water 6-31G against psi4 (energies, spins, matching, natural
# occupations and dipole of the density); the $SODET checks, the space counts and the check run.
list(APPEND KORVID_DECKS soci_water soci_water_sz1 soci_water_one soci_ormas_identity)
if(KORVID_TESTS)
  add_test(NAME deck_soci_inputs
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soci_inputs.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soci_inputs PROPERTIES LABELS deck TIMEOUT 300)
endif()
