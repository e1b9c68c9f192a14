# $SCF options that change the basis: exponents scaled by SCALF against psi4 with the scaled basis.
list(APPEND KORVID_DECKS scf_water_scalf)
# The core potentials in the FRIEND decks (two atoms sharing one potential, one without).
list(APPEND KORVID_DECKS ecp_friend_ccl2)
# The screened-integral mode of $INTGRL (SCREEN, VLAMB): stored and direct, against psi4's kinetic
# and overlap integrals.
list(APPEND KORVID_DECKS intgrl_water_screen intgrl_water_screen_direct)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA intgrl_water_screen:2)
