# $SCF options that change the basis: exponents scaled by SCALF against psi4 with the scaled basis.
list(APPEND KORVID_DECKS scf_water_scalf)
