# Effective core potentials: built-in and $ECP potentials, the core removal, and SCF energies
# against nwchem; symmetric against C1 input and one against four processes.
list(APPEND KORVID_DECKS ecp_nacl_sbkjc)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA ecp_nacl_sbkjc:4)
