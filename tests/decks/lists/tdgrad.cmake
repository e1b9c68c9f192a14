# Analytic gradients of closed-shell TDHF and TDDFT excited states: the Z-vector, the relaxed
# densities, the excited-state properties, the gradient terms, the refusals.
list(APPEND KORVID_DECKS tdgrad_water_tdhf tdgrad_water_tdhf_s3 tdgrad_water_check tdgrad_water_noconv
     tdgrad_water_tdhf_triplet tdgrad_err_pbe)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tdgrad_water_tdhf:4 tdgrad_water_tdhf_s3:4)
