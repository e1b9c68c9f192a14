# The ERIC class kernels in RHF runs: hydrogen fluoride and ammonia with cc-pVDZ shells on $DATA
# cards plus contracted f and g shells, INTTYP=ERIC and BEST, stored and direct, one and four
# processes, against psi4 and against Rys quadrature; L shells under INTTYP=ERIC go to Rys.
list(APPEND KORVID_DECKS eric_hf_eric eric_hf_best eric_hf_direct_eric eric_nh3_eric eric_nh3_best
     eric_nh3_direct_eric eric_water_631gd_lshells)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA eric_hf_eric:4 eric_hf_direct_eric:4 eric_nh3_best:4 eric_nh3_direct_eric:4)
