# Spin-orbit coupling of CI states, effective-charge one-electron operator (OPERAT=HSO1): the 2P
# level of one p electron splits by Lande's rule and scales with ZEFF; the 3P term of C2+ keeps
# the intervals 1:2 over a frozen core.
list(APPEND KORVID_DECKS soc_p_electron soc_p_electron_zeff3 soc_c2plus_3p soc_p_electron_check
     soc_p_electron_rstate)
# Three CSFs over four processes: one keeps no bra CSF, the shares still add up.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA soc_p_electron:4)
