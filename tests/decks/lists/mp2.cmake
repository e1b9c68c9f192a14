# Second-order perturbation theory: $MP2 input and the serial energies.
list(APPEND KORVID_DECKS mp2_water_c1 mp2_water_c2v_ae)
