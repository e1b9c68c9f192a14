# RUNTYP=FFIELD: finite-field polarisabilities and hyperpolarisabilities of water against psi4,
# one field, the check run, the localized analysis and the stops.
list(APPEND KORVID_DECKS ffield_water_c2v ffield_water_c1_axes ffield_water_check ffield_water_onefld
     ffield_water_onefld_sym ffield_bad_group ffield_lochyp_nolocal ffield_water_maxit1 ffield_water_lochyp ffield_water_mp2 ffield_water_b3lyp ffield_water_ccsd ffield_ammonia ffield_water_pm3)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA ffield_water_c2v:4 ffield_water_lochyp:2)
