# Kohn-Sham energies on atom-centred grids against psi4, the grid stages, symmetry and processes.
list(APPEND KORVID_DECKS dft_water_svwn dft_water_blyp dft_water_b3lyp dft_water_roks)
