# RUNTYP=GRADEXTR: the JJH walk along the stretch of H2 against hand and psi4 values, the mode
# sign rule, and a bad $GRADEX.
list(APPEND KORVID_DECKS gradextr_h2_jjh gradextr_h2_reverse gradextr_bad_method gradextr_water_sr gradextr_h2_sr)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gradextr_h2_jjh:2 gradextr_water_sr:2)
