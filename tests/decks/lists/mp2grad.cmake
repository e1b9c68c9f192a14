# Analytic MP2 gradients, relaxed MP2 densities and MP2 natural orbitals.
list(APPEND KORVID_DECKS mp2grad_water_ae mp2grad_water_fc mp2grad_water_passes mp2grad_water_serial
     mp2grad_water_prp mp2grad_water_c1 mp2grad_water_maxitc mp2grad_water_check
     mp2grad_water_nosym mp2grad_water_direct mp2grad_nh3_c3v
     mp2grad_ch2_uhf_ae mp2grad_ch2_uhf_fc mp2grad_oh_uhf_ae mp2grad_oh_uhf_fc mp2grad_water_uhf
     mp2grad_ch2_uhf_passes mp2grad_ch2_uhf_mem mp2grad_ch2_uhf_maxitc mp2grad_ch2_uhf_check
     mp2grad_ch2_uhf_direct mp2grad_ch2_uhf_prp mp2grad_h2co_ae mp2grad_water_dipole
     mp2grad_water_ae_ao mp2grad_water_ae_packed mp2grad_water_ae_c1file mp2grad_nh3_fc mp2grad_h2co_fc
     mp2grad_ch2_uhf_nprint mp2grad_h_uhf_zero)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mp2grad_water_serial:4 mp2grad_ch2_uhf_fc:4 mp2grad_oh_uhf_fc:4)
# The MO-basis Z-vector (in core, packed rows with the compact copy, all pairs of a C1 run out of
# core; 1 and 4 processes) against the AO-basis solution of the same equations.
if(KORVID_TESTS)
  add_test(NAME deck_mp2grad_mo_ao
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mp2grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 1e-9
                   mp2grad_water_ae_ao:1 mp2grad_water_ae:1 mp2grad_water_ae:4)
  add_test(NAME deck_mp2grad_mo_outofcore
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mp2grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 3e-9
                   mp2grad_water_ae:1 mp2grad_water_ae_packed:1 mp2grad_water_ae_c1file:1 mp2grad_water_ae_c1file:4)
  # Several two-electron gradient batches (a small pool: one occupied orbital per batch after RHF,
  # two after UHF) against one batch, and the closed shell run as UHF against RHF. Each batch
  # screens its quartets against its own density factors, so the batched sums differ from one
  # batch by up to 4e-8 (9.5e-11 with the density screening off); a separable part entered more
  # than once would be off by 1e-2.
  add_test(NAME deck_mp2grad_batches
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mp2grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 1e-7
                   "mp2grad_water3:1:WITH     1 DERIVATIVE PASSES"
                   "mp2grad_water3_batches:1:WITH    12 DERIVATIVE PASSES"
                   "mp2grad_water3_uhf:1:WITH     1 DERIVATIVE PASSES"
                   "mp2grad_water3_uhf_batches:1:WITH     6 DERIVATIVE PASSES")
  # A water dimer without symmetry (280 pairs): the MO-basis solutions in memory and with every
  # product read from the Hessian file (the compact copy does not fit) against the AO basis. The
  # conjugate-gradient criterion (|Mx - c| <= sqrt(n) 1e-7 |c|) leaves them 7e-9 apart here.
  add_test(NAME deck_mp2grad_mo_dimer
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mp2grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 1.5e-8
                   "mp2grad_water2_ae_ao:1:SOLVING CPHF IN THE AO BASIS"
                   "mp2grad_water2_ae:1:CHOOSING IN CORE SOLUTION"
                   "mp2grad_water2_ae_file:1:39340 ELEMENTS OF THE ORBITAL HESSIAN ARE STORED ON FILE 16")
  # Direct integrals (the Z-vector two-electron matrices built as the direct SCF builds its Fock
  # matrices, screened by density) against the stored integral file, RHF and UHF.
  add_test(NAME deck_mp2grad_direct_stored
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mp2grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 1e-9
                   mp2grad_water_fc:1 mp2grad_water_direct:1 mp2grad_water_direct:4)
  add_test(NAME deck_mp2grad_uhf_direct_stored
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mp2grad_same.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} 1e-9
                   mp2grad_ch2_uhf_fc:1 mp2grad_ch2_uhf_direct:1 mp2grad_ch2_uhf_direct:4)
  set_tests_properties(deck_mp2grad_direct_stored deck_mp2grad_uhf_direct_stored deck_mp2grad_mo_dimer deck_mp2grad_mo_ao deck_mp2grad_mo_outofcore deck_mp2grad_batches PROPERTIES LABELS deck TIMEOUT 300)
endif()
