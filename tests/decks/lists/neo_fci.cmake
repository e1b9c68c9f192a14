# NEO full CI (NEOCI=FCI): electronic and nuclear determinants in one product space, energies and
# natural occupations against the Fock-space reference of tests/decks/neo_ref.py fci; the only
# occupied space against NEO-HF, symmetry switched off, and the stops of the $NEODET checks.
list(APPEND KORVID_DECKS neo_fci_heh neo_fci_heh_occ neo_fci_hf_core neo_fci_h2o neo_fci_h2o_direct neo_fci_h2o_c2v neo_fci_err_nstate
     neo_fci_err_iroot neo_fci_err_wstate neo_fci_err_ncore)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA neo_fci_heh:2)
# NEO-CASSCF (NEOSCF=MCSCF): the full space against the NEO full CI, smaller spaces, a state
# average and frozen core orbitals against the direct minimisation of neo_ref.py fci.
list(APPEND KORVID_DECKS neo_mcscf_heh_full neo_mcscf_heh neo_mcscf_heh_sa neo_mcscf_hf neo_mcscf_heh_focas neo_mcscf_err_nact neo_mcscf_err_fullnr)
