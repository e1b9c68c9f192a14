# The polarisable continuum model. No peer program has this model, so the decks check the limits
# with independent references (Born energy of an ion in one sphere, dielectric constant 1 against
# psi4's gas-phase energies) and the printed input, cavity, charge and results lines; the
# scripts check the input errors and the identities between runs (C-PCM and D-PCM, IEF-PCM).
list(APPEND KORVID_DECKS pcm_li_born_iter pcm_li_born_cpcm pcm_li_born_dpcm pcm_water_default pcm_water_cpcm
     pcm_water_dpcm pcm_water_eps1 pcm_water_eps1_dpcm pcm_water_eps1_icomp2 pcm_water_eps1_b3lyp pcm_oh_uhf_eps1 pcm_li_cavitation
     pcm_oh_rohf_eps1 pcm_ch2_gvb_eps1)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA pcm_water_default:4 pcm_li_born_cpcm:2 pcm_oh_uhf_eps1:2)
if(KORVID_TESTS)
  add_test(NAME deck_pcm_input_errors
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_input_errors.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  # About a minute each, mostly the two-second closing pause of every run: started first.
  set_tests_properties(deck_pcm_input_errors PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 70)
  # IMGABI=1: the multipole image of the density at distant tesserae, against the exact path.
  add_test(NAME deck_pcm_image
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_image.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_image PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  add_test(NAME deck_pcm_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 900 COST 70)
  add_test(NAME deck_pcm_ief_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_ief_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_ief_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 600 COST 40)
  # IEF=1 with an isotropic tensor: EPS=1 against the gas phase, 78.39 against IEF=3.
  add_test(NAME deck_pcm_aniso_limits
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_aniso_limits.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_aniso_limits PROPERTIES LABELS "deck;parallel" TIMEOUT 300)
  add_test(NAME deck_pcm_nonel_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_nonel_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_nonel_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 20)
  add_test(NAME deck_pcm_dispersion_operator
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_dispersion_operator.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_dispersion_operator PROPERTIES LABELS "deck;parallel" TIMEOUT 300 COST 15)
  add_test(NAME deck_pcm_gradient_identities
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_gradient_identities.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_gradient_identities PROPERTIES LABELS "deck;parallel" TIMEOUT 900 COST 70)
  add_test(NAME deck_pcm_cavity_gradient
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_cavity_gradient.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_cavity_gradient PROPERTIES LABELS "deck;parallel" TIMEOUT 900 COST 40)
endif()
