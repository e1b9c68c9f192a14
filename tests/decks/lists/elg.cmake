# The elongation method: $ELG input and its refusals, the steps of H2 chains grown one unit per
# run against conventional RHF of the same chains.
list(APPEND KORVID_DECKS elg_err_typing elg_err_nelong4 elg_err_morokuma elg_later_nofiles elg_nelong1 elg_scf_fails elg_first_i2ea elg_natm0)
if(KORVID_TESTS)
  # Three steps of one job in one scratch directory, STO-3G and 6-31G, against conventional RHF of
  # the same chains; on 4 processes against the same chain grown on one.
  foreach(np 1 4)
    add_test(NAME deck_elg_h2_chain_np${np} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_h2_chain.sh
                                                    ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${np})
    set_tests_properties(deck_elg_h2_chain_np${np} PROPERTIES LABELS deck TIMEOUT 600)
  endforeach()
  # A later step on damaged or missing files of the step before stops naming the file.
  add_test(NAME deck_elg_step_files COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_step_files.sh
                                            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_step_files PROPERTIES LABELS deck TIMEOUT 300)
  # SHIFT, RSTRCT and DEM in a later step: the default converger's energy, DEM's trial points
  # with the frozen orbitals held.
  add_test(NAME deck_elg_scf_aids COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_scf_aids.sh
                                          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_scf_aids PROPERTIES LABELS deck TIMEOUT 300)
  # The AO-cut decision: the weight of region B on the oldest unit against a recomputation from
  # the step files, NCT=0 and NCT=1 on one and four processes.
  add_test(NAME deck_elg_ao_cut COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_ao_cut.sh ${PROJECT_SOURCE_DIR}
                                        ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_ao_cut PROPERTIES LABELS deck TIMEOUT 300)
  # The integral restart (I2EA=1) against the full pass: an H2 chain and polyethylene with its
  # terminal H, one and four processes; a previous step without a file, or with a short one.
  add_test(NAME deck_elg_i2ea COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_i2ea.sh ${PROJECT_SOURCE_DIR}
                                      ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_i2ea PROPERTIES LABELS deck TIMEOUT 300)
  # Integral files past one piece of 8650 records (small NINTMX): AOINTS of an H2 chain with and
  # without the integral restart, AOINTS, EGINTA and EGINTB of a cut polyethylene step, against
  # the same steps in one piece; one and four processes.
  add_test(NAME deck_elg_pieces COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_pieces.sh ${PROJECT_SOURCE_DIR}
                                        ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_pieces PROPERTIES LABELS deck TIMEOUT 300)
  # A first step's geometry search holds the coordinates of $JKSTPT fixed, not those of IFREEZ.
  add_test(NAME deck_elg_jkstpt COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_jkstpt.sh ${PROJECT_SOURCE_DIR}
                                        ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_jkstpt PROPERTIES LABELS deck TIMEOUT 300)
  # A Z-matrix search carries its optimised values to the next Z-matrix step (ELGPAR).
  add_test(NAME deck_elg_zmat_par COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_zmat_par.sh ${PROJECT_SOURCE_DIR}
                                          ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_zmat_par PROPERTIES LABELS deck TIMEOUT 300)
  # The gradient of a later step against central differences of its energy on the new unit, and
  # its optimisation with the carried atoms held against the conventional one.
  add_test(NAME deck_elg_gradient COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_gradient.sh ${PROJECT_SOURCE_DIR}
                                          ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_gradient PROPERTIES LABELS deck TIMEOUT 300)
  # The gradient of a step on a cut chain against central differences of the whole chain's
  # energy on the new unit and against the uncut step's gradient; 4 processes = 1.
  add_test(NAME deck_elg_cut_gradient COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_cut_gradient.sh ${PROJECT_SOURCE_DIR}
                                              ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_cut_gradient PROPERTIES LABELS deck TIMEOUT 300)
  # Cut chains with a point group (an H2 ladder in C2v, RHF, UHF, ROHF; polyethylene in Cs): step
  # energies, the whole chain's and the gradient against the C1 chains; 4 processes = 1; direct
  # SCF; a group that moves the fragment refused.
  add_test(NAME deck_elg_sym_chain COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_sym_chain.sh ${PROJECT_SOURCE_DIR}
                                           ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_sym_chain PROPERTIES LABELS deck TIMEOUT 300)
  # The UHF gradient of a later step on an uncut chain against central differences of its energy
  # on the new unit, 4 processes = 1, singlet UHF = RHF; refused on a cut chain and for ROHF.
  add_test(NAME deck_elg_uhf_gradient COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_uhf_gradient.sh ${PROJECT_SOURCE_DIR}
                                              ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_uhf_gradient PROPERTIES LABELS deck TIMEOUT 300)
  # The Hessian of a later step from its analytic gradients: the new unit's block against central
  # differences of separate gradient runs, apart from the conventional one; METHOD=ANALYTIC
  # refused; 2 processes = 1.
  add_test(NAME deck_elg_hessian COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_hessian.sh ${PROJECT_SOURCE_DIR}
                                         ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_hessian PROPERTIES LABELS deck TIMEOUT 300)
  # The density of states of a first step (LDOS=1).
  add_test(NAME deck_elg_dos COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_dos.sh ${PROJECT_SOURCE_DIR}
                                     ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_dos PROPERTIES LABELS deck TIMEOUT 300)
  # UHF chains: a radical in region A against conventional UHF, the singlet against the RHF steps,
  # and the open-shell refusals.
  add_test(NAME deck_elg_uhf_chain COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_uhf_chain.sh
                                           ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_uhf_chain PROPERTIES LABELS deck TIMEOUT 1500)
  # Open-shell chains without beta electrons (all-alpha H chains): UHF and ROHF steps against the
  # conventional runs, 4 processes = 1, the step gradient, the AO cut.
  add_test(NAME deck_elg_no_beta COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_no_beta.sh
                                         ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_no_beta PROPERTIES LABELS deck TIMEOUT 600)
  # $MOFRZ FRZ in later UHF and ROHF steps: the orbitals follow by overlap, none is held (FRZ =
  # RSTRCT = DIIS), against the conventional runs, 4 processes = 1.
  add_test(NAME deck_elg_open_mofrz COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_open_mofrz.sh
                                            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_open_mofrz PROPERTIES LABELS deck TIMEOUT 600)
  # MP2 and elongation steps: a first step's MP2 is the conventional one, a later step with MPLEVL=2
  # is refused at input (RHF, UHF, ROHF ZAPT).
  add_test(NAME deck_elg_mp2 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_mp2.sh ${PROJECT_SOURCE_DIR}
                                     ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_mp2 PROPERTIES LABELS deck TIMEOUT 300)
  # Kohn-Sham chains: R-B3LYP against an independent frozen-orbital build, R-BLYP on 4 processes,
  # U- and RO-B3LYP radicals, and the gradient of a later step.
  add_test(NAME deck_elg_dft_chain COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_dft_chain.sh
                                           ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_dft_chain PROPERTIES LABELS deck TIMEOUT 600)
  # Grid-free Kohn-Sham chains (R-BLYP, U-B3LYP; with and without the auxiliary basis): each later
  # step against a conventional first iteration on its orbitals and the converged conventional run.
  add_test(NAME deck_elg_gridfree_chain COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_gridfree_chain.sh
                                                ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_gridfree_chain PROPERTIES LABELS deck TIMEOUT 300)
  # Semi-empirical chains (AM1 and PM3; RHF, UHF, ROHF) against the plain semi-empirical runs of
  # the same chains and MOPAC's heats of formation; the AO cut's stop and the one-process rule.
  add_test(NAME deck_elg_semi_chain COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_semi_chain.sh
                                            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_semi_chain PROPERTIES LABELS deck TIMEOUT 300)
  # A real backbone: polyethylene at 6-31G grown three steps against conventional RHF.
  add_test(NAME deck_elg_polyethylene COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/elg_polyethylene.sh
                                              ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_elg_polyethylene PROPERTIES LABELS deck TIMEOUT 900)
  korvid_long_test(deck_elg_polyethylene)
endif()
