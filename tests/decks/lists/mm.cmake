# Molecular-mechanics models in QM/MM energy runs: the n-butane energy report with IMOMM and
# SIMOMM links (also on two and four processes), the same QM molecule alone, and the refusals of
# the structure, keyword, parameter-file and link input; n-butane and ethanol with van der Waals
# pairs, partial charges and bond dipoles; n-butane with Urey-Bradley springs.
list(APPEND KORVID_DECKS mm_butane_imomm mm_butane_simomm mm_butane_qmonly mm_butane_feldor
     mm_err_noprm mm_err_undefined mm_err_connect mm_err_natom mm_err_nofelkey mm_err_link_both
     mm_err_link_noqm mm_err_link_nobond mm_err_link_repeat mm_err_link_many mm_err_link_qm101 mm_err_link_gap mm_err_link_outside mm_err_nzvar mm_err_gradient mm_err_lights
     mm_butane_nonbonded mm_ethanol_nonbonded mm_butane_urey)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mm_butane_imomm:2 mm_butane_imomm:4 mm_err_undefined:2 mm_butane_feldor:2 mm_butane_nonbonded:4)
