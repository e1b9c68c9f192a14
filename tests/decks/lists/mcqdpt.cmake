# MC-QDPT (MRPT=MCQDPT): the $MCQDPT summary and state weights of singlet CH2 CAS(2,2), the
# input checks and the driver's refusals, the dispositions of the work files, and the MRMP2 and
# MC-QDPT2 energies against a sum over determinants.
list(APPEND KORVID_DECKS mcqdpt_ch2_input mcqdpt_ch2_casci mcqdpt_ch2_casci_b1 mcqdpt_ch2_casci_dav mcqdpt_ch2_orbitals mcqdpt_water_rhf mcqdpt_ch2_check mcqdpt_ch2_natural mcqdpt_ch2_dist
     mcqdpt_ch2_irot1 mcqdpt_ch2_irot2 mcqdpt_ch2_edshft mcqdpt_ch2_iselct mcqdpt_ch2_iselct_drop mcqdpt_ch2_qdpt_rot mcqdpt_ch2_nosym
     mcqdpt_ch2_nofzc mcqdpt_ch2_nodoc mcqdpt_ch2_noext mcqdpt_water_cas44 ivocas_water_cas22 ivocas_water_cas1 ivocas_water_ivoorb_b2
     mcqdpt_water_cas88 mcqdpt_water_cas88_dense mcqdpt_water_cas88_mid mcqdpt_water_cas88_small mcqdpt_water_cas88_file
     mcqdpt_water_cas88_genzro mcqdpt_water_cas88_genzro_file mcqdpt_water_cas88_genzro_disk)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcqdpt_ch2_input:4 mcqdpt_ch2_casci:4 mcqdpt_ch2_casci_dav:3 mcqdpt_ch2_orbitals:4 mcqdpt_ch2_dist:2 mcqdpt_ch2_irot2:4 mcqdpt_ch2_edshft:3 mcqdpt_ch2_iselct_drop:2 mcqdpt_ch2_qdpt_rot:4 mcqdpt_ch2_nosym:4 mcqdpt_ch2_nodoc:3 mcqdpt_ch2_noext:2 mcqdpt_water_cas44:4 ivocas_water_cas22:3 ivocas_water_ivoorb_b2:2 mcqdpt_water_cas88:4 mcqdpt_water_cas88_dense:4 mcqdpt_water_cas88_file:4 mcqdpt_water_cas88_genzro_file:4)
if(KORVID_TESTS)
  add_test(NAME deck_mcqdpt_input
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcqdpt_input.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mcqdpt_input PROPERTIES LABELS deck TIMEOUT 300)
endif()
# MC-QDPT after an AO-integral-direct MCSCF or RHF (IVO-CAS): the AO integral file is written
# first; serial and parallel runs against the conventional ones.
if(KORVID_TESTS)
  add_test(NAME deck_mcqdpt_direct
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcqdpt_direct.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mcqdpt_direct PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
endif()
# The $CASCI reader and the IVO-CAS front end on water RHF orbitals.
if(KORVID_TESTS)
  add_test(NAME deck_ivocas_input
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/ivocas_input.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_ivocas_input PROPERTIES LABELS deck TIMEOUT 300)
endif()
# The REFWGT analysis: energy partitions, first-order overlaps and reference weights (one process;
# two processes stop in the input check), and the comparison of its runs with the standard road
# and with a sum over determinants.
list(APPEND KORVID_DECKS mcqdpt_ch2_refwgt mcqdpt_ch2_refwgt_qdpt mcqdpt_ch2_refwgt_noext mcqdpt_ch2_refwgt_edshft
     mcqdpt_ch2_refwgt_check)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mcqdpt_ch2_refwgt:2)
if(KORVID_TESTS)
  add_test(NAME deck_mcqdpt_refwgt_compare
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/mcqdpt_refwgt_compare.py ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_mcqdpt_refwgt_compare PROPERTIES LABELS deck TIMEOUT 300)
endif()
