# The multipole Fock build's input: the $FMM defaults and the QOPS search, the thresholds of a low
# ITGERR, the order limit, and the runs and groups it refuses.
list(APPEND KORVID_DECKS qfmm_options_water4 qfmm_itgerr_low qfmm_np45 qfmm_np46 qfmm_refused_fmm qfmm_refused_run
     qfmm_refused_semi)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA qfmm_refused_run:2)
