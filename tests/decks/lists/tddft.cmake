# Closed-shell TDHF and TDDFT excitation energies: the $TDDFT input, the solver's paths, the
# functionals' kernels, the report, refusals and non-convergence.
list(APPEND KORVID_DECKS tddft_water_tdhf tddft_water_tdhf_triplet tddft_water_tdhf_c1 tddft_water_tdhf_direct
     tddft_water_tdhf_allpairs tddft_water_tdhf_ntrial1 tddft_water_tdhf_nvec1 tddft_water_tdhf_spher
     tddft_water_tdhf_maxvec_huge)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tddft_water_tdhf:4 tddft_water_tdhf_direct:4)
# $TDDFT input: defaults, a polar kernel grid, every message and the range checks.
list(APPEND KORVID_DECKS tddft_input_defaults tddft_input_polar tddft_input_negleb tddft_err_mult2 tddft_err_nleb74 tddft_err_small
     tddft_err_confusion tddft_err_polar_small tddft_err_several tddft_err_sg1_uhf tddft_err_uhf_mult tddft_err_ranges
     tddft_err_iroot tddft_err_iroot_pairs tddft_err_group tddft_err_grid_huge tddft_err_grid_huge_polar)
# Refusals of the kernel and of what is not built, EXETYP=CHECK, non-convergence, static balancing.
list(APPEND KORVID_DECKS tddft_err_m06 tddft_err_lyp tddft_err_olyp tddft_water_check tddft_water_noconv
     tddft_water_loop tddft_err_pcm)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tddft_water_loop:2)
# Functionals' kernels against nwchem on 150 x 974 grids, the default kernel grid, long-range
# correction; four processes with the task counter.
list(APPEND KORVID_DECKS tddft_water_svwn tddft_water_svwn_triplet tddft_water_b3lyp tddft_water_b3lyp_triplet
     tddft_water_b3lyp_kgrid
     tddft_water_lcblyp)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tddft_water_b3lyp_kgrid:4)
# The records of the root of interest that the excited-state gradient reads.
if(KORVID_TESTS)
  add_test(NAME deck_tddft_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/tddft_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_tddft_records PROPERTIES LABELS deck TIMEOUT 300)
endif()
