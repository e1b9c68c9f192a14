# The elongation method: $ELG input and its refusals, the steps of H2 chains grown one unit per
# run against conventional RHF of the same chains.
list(APPEND KORVID_DECKS elg_err_typing elg_err_nelong4 elg_later_nofiles elg_nelong1)
