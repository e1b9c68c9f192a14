# Equation-of-motion coupled cluster: $EOMINP and the entry of the excited-state program.
list(APPEND KORVID_DECKS eom_water_c2v_entry)
