# The general multiconfiguration CI as the MCSCF CI step (CISTEP=GMCCI): the GMCPT group read and
# checked in the input phase.
list(APPEND KORVID_DECKS gmcci_err_nogroup gmcci_err_alpha_beta gmcci_ch2_off)
