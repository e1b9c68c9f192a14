# RUNTYP=NACME of a state-averaged determinant CASSCF: singlet methylene CAS(2,2) over its two
# lowest singlets with equal and unequal weights and over all three singlets (root energies and
# state-specific gradients against psi4), the doublets of CH2+, the check run, the one-state and
# unconverged-energy stops, and the input check's refusals of other wave functions.
if(EXISTS ${PROJECT_SOURCE_DIR}/response/nacmex.cpp)
  list(APPEND KORVID_DECKS nacme_ch2_sa22 nacme_ch2_sa73 nacme_ch2_three nacme_ch2p_doublets nacme_ch2_det_c2v nacme_ch2_check nacme_ch2_one_state nacme_ch2_unconverged
       nacme_rhf_refused nacme_guga_refused nacme_ormas_refused)
  # Four processes: the same energies, gradients, couplings and check-run tables.
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA nacme_ch2_sa22:4 nacme_ch2_sa73:4 nacme_ch2_three:4 nacme_ch2p_doublets:4 nacme_ch2_check:4)
endif()
