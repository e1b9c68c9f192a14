# The analytic GVB Hessian: without pairs (the ROHF and RHF Hessians in GVB form), one pair (the
# two-configuration response with its CSF rotations, in memory and in slices on disk, with the
# polarisability), and the stop for two open sets that are one shell in disguise. Two pairs default
# to the semi-numerical method and refuse METHOD=ANALYTIC.
if(EXISTS ${PROJECT_SOURCE_DIR}/response/cprohf.cpp)
  list(APPEND KORVID_DECKS hess_gvb_nh2_open hess_gvb_h2o_closed hess_gvb_ch2_twin hess_gvb_ch2_pair
       hess_gvb_ch2_pair_ondisk hess_gvb_water_pairs hess_gvb_water_pairs_analytic)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_gvb_ch2_pair:4)
endif()
