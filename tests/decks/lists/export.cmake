# Files for outside programs written at the end of a run.
list(APPEND KORVID_DECKS export_aimpac_water export_friend_all export_friend_gaus export_friend_none export_plovak_water export_mirven_water export_mirven_badorb export_mirven_total)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA export_aimpac_water:4 export_friend_all:4 export_plovak_water:4 export_mirven_water:4)
