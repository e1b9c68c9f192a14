# RUNTYP=G3MP2 and the steps it rests on: the MP2 step in the spherical large basis against psi4.
list(APPEND KORVID_DECKS g3mp2_ne_mp2_g3l)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA g3mp2_ne_mp2_g3l:2)
