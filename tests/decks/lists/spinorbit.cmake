# Spin-orbit coupling of CI states, effective-charge one-electron operator (OPERAT=HSO1): the 2P
# level of one p electron splits by Lande's rule and scales with ZEFF; the 3P term of C2+ keeps
# the intervals 1:2 over a frozen core.
list(APPEND KORVID_DECKS soc_p_electron soc_p_electron_zeff3 soc_c2plus_3p soc_p_electron_check
     soc_p_electron_rstate)
# The full and the core-only Breit-Pauli operators (HSO2, HSO2P): one electron alone keeps the
# one-electron levels; the 3P term keeps Lande's intervals with the screened spread; one electron
# over the core gives the zeta of the core terms; three passes of a C2v pair.
list(APPEND KORVID_DECKS soc_p_electron_hso2 soc_p_electron_hso2p soc_c2plus_3p_hso2 soc_c2plus_3p_hso2p
     soc_c3plus_2p_hso2 soc_c3plus_2p_hso2p soc_c2plus_passes)
# Model core potentials: the core-valence terms of a model core (MCP2E=1 with HSO2P, MCP2E=2
# with HSO2) reproduce the all-electron decks whose frozen core is the same function; on two
# processes with the integrals distributed and duplicated.
# A molecule: the model core over two centres, the bond along x, against the all-electron run
# along z.
list(APPEND KORVID_DECKS soc_mcp_c3plus_hso2p soc_mcp_c2plus_3p_hso2 soc_ch_2pi_hso2p soc_mcp_ch_2pi_hso2p)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA soc_mcp_c3plus_hso2p:2 soc_mcp_c2plus_3p_hso2:2 soc_mcp_c3plus_hso2p_dup:2
     soc_mcp_ch_2pi_hso2p:2)
# RESC and DK with NESOC=2, the relativistic two-electron terms: the large-c limit gives the
# non-relativistic operator (an atom and a molecule), at the true c Lande's intervals hold and two
# orbital sets give the levels of one.
list(APPEND KORVID_DECKS soc_c2plus_3p_resc2 soc_c2plus_3p_resc2_bigc soc_c2plus_3p_resc2_sets soc_oh_x2pi_resc2_bigc)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA soc_c2plus_3p_resc2_bigc:2 soc_oh_x2pi_resc2_bigc:2 soc_c2plus_3p_resc2_sets:2)
# The Jz analysis of a linear molecule: OH X2Pi with the one-electron and the full operator.
list(APPEND KORVID_DECKS soc_oh_x2pi soc_oh_x2pi_hso2)
# Two orbital sets for the one-electron operator: one p electron in two p shells.
list(APPEND KORVID_DECKS soc_p_electron_two_sets)
# Three CSFs over four processes: one keeps no bra CSF, the shares still add up. The two-electron
# files distributed over four processes and duplicated on each; passes over four processes.
list(APPEND KORVID_PARALLEL_DECKS_EXTRA soc_p_electron:4 soc_c2plus_3p_hso2:4 soc_c2plus_passes:4 soc_oh_x2pi_hso2:4
     soc_c2plus_3p_hso2_dup:4 soc_p_electron_two_sets:4
     soc_p_electron_check:2 soc_p_electron_check:3)
if(KORVID_TESTS)
  # The two-electron integral files over one scratch directory: check run, computed, kept and
  # read again, other one-centre options.
  add_test(NAME deck_soc_hso2_files
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_hso2_files.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_soc_hso2_files PROPERTIES LABELS deck TIMEOUT 300)
  # The messages of the spin-orbit CI, a table of cases.
  add_test(NAME deck_soc_messages
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_messages.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_soc_messages PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS AND Python3_FOUND)
  # The moments between spin-mixed states against OPERAT=DM and their unitary invariance.
  add_test(NAME deck_soc_water_tmomnt
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_water_tmomnt.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soc_water_tmomnt PROPERTIES LABELS deck TIMEOUT 300)
  # A singlet and a triplet block of C2+ 2p2: the degenerate groups and the trace of the levels.
  add_test(NAME deck_soc_c2plus_singlet_triplet
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_c2plus_singlet_triplet.sh ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soc_c2plus_singlet_triplet PROPERTIES LABELS deck TIMEOUT 300)
  # The two-electron operators over two orbital sets against one-set runs and exchanged sets.
  add_test(NAME deck_soc_two_sets_hso2
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_two_sets_hso2.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soc_two_sets_hso2 PROPERTIES LABELS deck TIMEOUT 300)
  # The low-memory mode of HSO2 (two batches of orbital pairs) against the run with full memory.
  add_test(NAME deck_soc_low_memory
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_low_memory.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soc_low_memory PROPERTIES LABELS deck TIMEOUT 300)
  # The form-factor route (HSO2FF) against HSO2 on the same states; its sort options, processes,
  # saved form factors and limits.
  add_test(NAME deck_soc_hso2ff
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soc_hso2ff.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soc_hso2ff PROPERTIES LABELS deck TIMEOUT 900)
endif()
# The states of a transition run from MC-QDPT calculations (PARMP=0): the 3P term of C2+ over an
# empty perturbation space gives the levels of the CI run, on one and on two processes.
list(APPEND KORVID_DECKS soqd_c2plus_3p)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA soqd_c2plus_3p:2)
if(KORVID_TESTS AND Python3_FOUND)
  # A singlet and a triplet block from MC-QDPT against the CI run of the same blocks, HSO1 and
  # HSO2P, and the restart from the kept MC-QDPT file.
  add_test(NAME deck_soqd_c2plus
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soqd_c2plus.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soqd_c2plus PROPERTIES LABELS deck TIMEOUT 300)
  # CH2 1A1 and 3B1 from MC-QDPT: the energies against the sum over determinants, the diagonal
  # and the trace of the spin-orbit matrix, one and four processes.
  add_test(NAME deck_soqd_ch2
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soqd_ch2.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soqd_ch2 PROPERTIES LABELS deck TIMEOUT 300)
  # The carbon atom 3P and 1D, 1S with the second-order couplings against the sum over
  # determinants, the J pattern, the ISF shift, 1, 2 and 4 processes, HSO2P.
  add_test(NAME deck_soqd_carbon
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soqd_carbon.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soqd_carbon PROPERTIES LABELS deck TIMEOUT 300)
  # CH2 1A1 and 3B1 over CAS(6,6), each block on its own canonical orbitals: the CASCI and MCQDPT
  # levels on one and four processes and with negated starting orbitals.
  add_test(NAME deck_soqd_ch2_cas66
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soqd_ch2_cas66.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_soqd_ch2_cas66 PROPERTIES LABELS deck TIMEOUT 300)
endif()
if(KORVID_TESTS)
  # The checks of a transition run over MC-QDPT states, a table of cases.
  add_test(NAME deck_soqd_messages
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/soqd_messages.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_soqd_messages PROPERTIES LABELS deck TIMEOUT 300)
endif()
