# Electrostatic potential at points, charges fitted to it and the applied electric field, against
# psi4 (tests/decks/esp_psi4_refs.py).
list(APPEND KORVID_DECKS esp_water_points esp_water_nuclei esp_water_comass esp_water_cocharge esp_ch2_nuclei
     esp_ch2_points esp_water_grid)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA esp_water_points:4 esp_ch2_points:4 esp_water_grid:4)
list(APPEND KORVID_DECKS esp_water_efield_cnv esp_water_efield_z esp_water_efield_x esp_water_efield_zp esp_water_efield_zm
     esp_efield_err_zero esp_efield_err_internals)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA esp_water_efield_z:4)
if(KORVID_TESTS)
  # The central difference of the energies in fields of +-5e-4 a.u. against the dipole of the moment step.
  add_test(NAME deck_esp_finite_field
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/esp_finite_field.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_esp_finite_field PROPERTIES LABELS deck TIMEOUT 120)
endif()
# Charges fitted to the potential, the point sets and their refusals.
list(APPEND KORVID_DECKS esp_water_pdc esp_water_pdc_none esp_h2co_pdc_dipole esp_pdc_argon esp_pdc_err_keywords esp_pdc_err_nfreq0
     esp_pdc_err_maxpdc esp_pdc_err_nopoints esp_pdc_err_diatomic esp_pdc_err_qupole)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA esp_water_pdc:4 esp_water_pdc_none:4)
