# Files for outside programs written at the end of a run.
list(APPEND KORVID_DECKS export_aimpac_water)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA export_aimpac_water:4)
