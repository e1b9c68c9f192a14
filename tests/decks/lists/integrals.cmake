# Stored-integral forms and direct builds against psi4: the P supermatrix file (RHF, also in C2v
# with symmetry-merged quartet types), P and K apart (UHF), and a direct SCF in C2v.
list(APPEND KORVID_DECKS int_water_pk int_water_pk_c2v int_oh_pk_uhf int_water_direct_c2v int_water_norder int_water_nintic int_oh_nintic_uhf)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA int_water_pk:2 int_water_pk_c2v:4 int_oh_pk_uhf:2 int_water_direct_c2v:2 int_water_norder:2 int_water_nintic:2 int_oh_nintic_uhf:3)
