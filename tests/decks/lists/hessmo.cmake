# The analytic RHF Hessian with the response from MO integrals (CPHF=MO): in memory by LU, by
# conjugate gradients, in slices on disk, the check run, short of memory, a group that is not
# Abelian, and several processes.
if(EXISTS ${PROJECT_SOURCE_DIR}/response/cpmo.cpp)
  list(APPEND KORVID_DECKS hess_cphfmo_water_c2v hess_cphfmo_water_conjg hess_cphfmo_water_ondisk hess_cphfmo_nh3
       hess_cphfmo_water_check hess_cphfmo_water_nword hess_cphfmo_neon_nomem hess_cphfmo_benzene_nomem
       hess_cphfmo_methane_td)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA hess_cphfmo_water_ondisk:4 hess_cphfmo_nh3:4 hess_cphfmo_water_c2v:4 hess_cphfmo_methane_td:2)
endif()
