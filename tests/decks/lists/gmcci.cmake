# The general multiconfiguration CI as the MCSCF CI step (CISTEP=GMCCI): the GMCPT group read and
# checked in the input phase; CASSCF through ORMAS, MRX, MRVX and MRXOS reference spaces that span
# the complete active space, a state average over two symmetries, and RASSCF through ORMAS and
# RAS spaces solved directly and by the Davidson solver.
list(APPEND KORVID_DECKS gmcci_err_nogroup gmcci_err_alpha_beta gmcci_ch2_s_ormas gmcci_ch2_s_mrx gmcci_ch2_s_mrvx
     gmcci_ch2_s_mrxos gmcci_ch2_s_sa22 gmcci_water_ras_ormas gmcci_water_ras_ras gmcci_water_ras_davidson
     gmcci_water_ras_ispina gmcci_err_mxiter gmcci_water_mrx_sd)
# Private scratch files per process, the coupling table shared out, the sums over processes.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gmcci_water_ras_davidson:4 gmcci_ch2_s_sa22:2)
