# RUNTYP=NMR: GIAO RHF shielding tensors by the three integral strategies, formaldehyde, the
# check run and the refusals.
list(APPEND KORVID_DECKS nmr_water nmr_water_inmem nmr_water_six nmr_h2co nmr_water_check nmr_err_uhf nmr_err_dft
     nmr_err_input nmr_err_atoms)
