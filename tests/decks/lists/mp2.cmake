# Second-order perturbation theory: $MP2 input and the serial energies.
list(APPEND KORVID_DECKS mp2_water_c1 mp2_water_c2v_ae mp2_water_c2v_direct mp2_water_c2v_nosym)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2_water_c1:4 mp2_water_c2v_direct:4 mp2_water_c2v_nosym:4)
