# Closed-shell TDHF and TDDFT excitation energies: the $TDDFT input, the solver's paths, the
# functionals' kernels, the report, refusals and non-convergence.
list(APPEND KORVID_DECKS tddft_water_tdhf tddft_water_tdhf_triplet tddft_water_tdhf_c1 tddft_water_tdhf_direct
     tddft_water_tdhf_allpairs tddft_water_tdhf_ntrial1 tddft_water_tdhf_nvec1)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tddft_water_tdhf:4 tddft_water_tdhf_direct:4)
