# The default engine choice (INTTYP=BEST) in whole RHF runs against psi4 and against the same decks
# run by Rys quadrature: water, ammonia and benzene 6-31G(d) and hydrogen fluoride with contracted
# d and f shells on $DATA cards; stored, P supermatrix file and direct SCF, C1 and point groups,
# static and dynamic balance, 1, 2, 4 and 8 processes.
list(APPEND KORVID_DECKS best_water_pk_c2v_loop best_ammonia_c3v_direct best_benzene_d2h_loop best_hf_df_pk_c4v
     best_hf_df_direct_loop)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA best_water_pk_c2v_loop:2 best_water_pk_c2v_loop:8 best_ammonia_c3v_direct:2
     best_ammonia_c3v_direct:4 best_benzene_d2h_loop:2 best_benzene_d2h_direct:4 best_hf_df_pk_c4v:2
     best_hf_df_direct_loop:4)
