# MCSCF over GUGA configurations: the CISTEP=GUGA CI step under the SOSCF and FULLNR convergers,
# with the core orbitals outside the table (DROPC) or among its levels.
list(APPEND KORVID_DECKS mcscf_water_guga_cas44 mcscf_ch2_t_guga_fullnr mcscf_ch2_t_guga_tei)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcscf_water_guga_cas44:2)
