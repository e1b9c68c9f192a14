# Spherical harmonic bases (ISPHER=1) through the landed capabilities, one deck a row: water
# 6-31G(d) keeps 18 of its 19 Cartesian functions; every row against psi4 or nwchem with pure d.
list(APPEND KORVID_DECKS spher_water_rhf_grad spher_water_rhf_hess spher_water_uhf_grad spher_water_rohf_grad
     spher_water_b3lyp_grad spher_water_mp2_serial_grad spher_water_mp2_pxj_grad spher_water_mp2_zuv_grad
     spher_water_mp2_pxj spher_water_mp2_zuv spher_water_ump2_grad spher_water_rmp2 spher_water_zapt
     spher_water_cis_grad spher_water_rhf_hess_mo)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA spher_water_rhf_grad:4 spher_water_rhf_hess:4 spher_water_uhf_grad:4
     spher_water_rohf_grad:4 spher_water_b3lyp_grad:4 spher_water_mp2_serial_grad:4 spher_water_mp2_pxj_grad:4
     spher_water_mp2_zuv_grad:4 spher_water_mp2_pxj:4 spher_water_mp2_zuv:4 spher_water_ump2_grad:4
     spher_water_cis_grad:4)
