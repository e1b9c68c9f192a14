# Equation-of-motion coupled cluster: excitation energies of closed-shell molecules.
list(APPEND KORVID_DECKS eom_water_c2v)
