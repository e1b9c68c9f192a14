# The rotated-axis engine for quartets with d shells: RHF energies with INTTYP=ROTAXIS and
# INTTYP=BEST against psi4 and against the same decks run by Rys quadrature, stored and direct,
# in C1 and Td, on one and four processes.
list(APPEND KORVID_DECKS rotaxis_d_water_direct rotaxis_d_ammonia rotaxis_d_benzene_direct rotaxis_d_methane_best
     rotaxis_d_methane_best_td rotaxis_d_h2s_best)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA rotaxis_d_water_direct:4 rotaxis_d_ammonia:4 rotaxis_d_benzene_direct:4
     rotaxis_d_methane_best:4 rotaxis_d_methane_best_td:4 rotaxis_d_h2s_best:4
     boys_rotaxis_dshell:4)
