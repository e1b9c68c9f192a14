# Electrostatic potential at points, charges fitted to it and the applied electric field, against
# psi4 (tests/decks/esp_psi4_refs.py).
list(APPEND KORVID_DECKS esp_water_points esp_water_nuclei esp_water_comass esp_water_cocharge esp_ch2_nuclei
     esp_ch2_points esp_water_grid)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA esp_water_points:4 esp_ch2_points:4 esp_water_grid:4)
