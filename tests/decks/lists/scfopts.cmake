# $SCF options that change the basis: exponents scaled by SCALF against psi4 with the scaled basis.
list(APPEND KORVID_DECKS scf_water_scalf)
# The core potentials in the FRIEND decks (two atoms sharing one potential, one without).
list(APPEND KORVID_DECKS ecp_friend_ccl2)
