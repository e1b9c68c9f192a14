# The analytic ROHF Hessian: the open-shell response from MO integrals in memory and in slices on
# disk, with dipole derivatives and the static polarisability, C1 against C2v input, and several
# processes.
if(EXISTS ${PROJECT_SOURCE_DIR}/response/cprohf.cpp)
  list(APPEND KORVID_DECKS hess_rohf_nh2 hess_rohf_nh2_c2v hess_rohf_ch2_polar hess_rohf_ch2_ondisk
       hess_rohf_ch2_nword hess_rohf_ch2_nomem hess_rohf_ch2_check hess_rohf_ch2_spher
       hess_rohf_ch3_ondisk hess_rohf_nh2_seminum hess_rohf_c2h5_slices hess_rohf_c2h5_seven)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_rohf_nh2:4 hess_rohf_ch2_ondisk:4 hess_rohf_nh2_seminum:2)
endif()
