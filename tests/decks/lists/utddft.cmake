# Open-shell TDHF and TDDFT excitation energies (UHF references): psi4 blocks and nwchem roots, the
# closed shell run as UHF against the restricted driver, the solver's paths and limits, input.
list(APPEND KORVID_DECKS utddft_ch2_tdhf utddft_water_uhf_tdhf utddft_water_uhf_b3lyp)
