# Gradients of s, p and L shell bases on the rotated-axis derivative kernels (GRDTYP=BEST, the
# default) against psi4: RHF water and ammonia, UHF and ROHF triplet methylene in 6-31G, UHF and
# ROHF NH2 in STO-3G; the same water by Rys quadrature, in 6-31G and 6-31G(d); the check print
# with the special memory layout and, by Rys quadrature, with the general layout's offsets; water
# and methylene again on several processes.
if(EXISTS ${PROJECT_SOURCE_DIR}/properties/propty.cpp)
  list(APPEND KORVID_DECKS grd80_water_631g grd80_water_631g_rysquad grd80_water_631g_check
       grd80_water_631g_rysquad_check grd80_nh3_631g grd80_ch2_uhf_631g grd80_ch2_rohf_631g
       grd80_nh2_rohf_sto3g grd80_nh2_uhf_sto3g grd80_water_631gd_rysquad)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA grd80_water_631g:4 grd80_ch2_uhf_631g:2 grd80_nh2_rohf_sto3g:4)
endif()
