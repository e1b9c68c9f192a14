# The rotated-axis engine for s, p and L quartets with the Boys-function tables: RHF energies
# against psi4 and against the same decks run by Rys quadrature, stored and direct, in C1 and Td.
list(APPEND KORVID_DECKS boys_water_sto3g boys_water_631g boys_water_631g_direct boys_methane_631g_td
     boys_propane_631g_direct boys_rotaxis_dshell)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA boys_water_sto3g:4 boys_water_631g:4 boys_water_631g_direct:4 boys_methane_631g_td:4
     boys_propane_631g_direct:4)
