# The general multiconfiguration CI as the MCSCF CI step (CISTEP=GMCCI): the GMCPT group read and
# checked in the input phase; CASSCF through ORMAS, MRX, MRVX and MRXOS reference spaces that span
# the complete active space, a state average over two symmetries, and RASSCF through ORMAS and
# RAS spaces solved directly and by the Davidson solver.
list(APPEND KORVID_DECKS gmcci_err_nogroup gmcci_err_alpha_beta gmcci_ch2_s_ormas gmcci_ch2_s_mrx gmcci_ch2_s_mrvx
     gmcci_ch2_s_mrxos gmcci_ch2_s_sa22 gmcci_water_ras_ormas gmcci_water_ras_ras gmcci_water_ras_davidson
     gmcci_water_ras_ispina gmcci_err_mxiter gmcci_water_mrx_sd)
# Private scratch files per process, the coupling table shared out, the sums over processes.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gmcci_water_ras_davidson:4 gmcci_ch2_s_sa22:2)
# Second-order perturbation on general reference spaces (MRPT=GMCPT): on the complete active space
# against MC-QDPT's MRMP2 and two-state MC-QDPT, two states each with its own zeroth order, one
# state with a given ground-state energy, and ORMAS and MRX references that are not complete, with
# the internal class; a check run; frozen orbitals without doubly occupied ones (the semicanonical
# orbitals rotate within the occupied space), and a doubly occupied orbital without frozen ones.
list(APPEND KORVID_DECKS gmcpt_ch2_cas gmcpt_ch2_krot0 gmcpt_ch2_qdpt gmcpt_ch2_kmpart gmcpt_ch2_gsene gmcpt_ch2_ormas
     gmcpt_ch2_mrx gmcpt_ch2_check gmcpt_ch2_fz1 gmcpt_ch2_fz3 gmcpt_ch2_doc1)
# The integral sort summed over processes, external orbitals and internal walks by rank; the
# canonical-orbital pass's first quarter over each process's share taken by the reduced
# transformation; the Fock operator of the semicanonical orbitals from that quarter's rows dealt
# over the processes.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA gmcpt_ch2_qdpt:4 gmcpt_ch2_mrx:4 gmcpt_ch2_fz1:4 gmcpt_ch2_doc1:4)
if(KORVID_TESTS)
  # The quasi-degeneracy count shared out over processes, against the serial tables.
  add_test(NAME deck_gmcpt_qd_same_np4
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/gmcpt_qd_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gmcpt_qd_same_np4 PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  # The integrals left in distributed arrays when the lists do not fit, against the default path.
  add_test(NAME deck_gmcpt_distrib_same_np3
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/gmcpt_distrib_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_gmcpt_distrib_same_np3 PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
