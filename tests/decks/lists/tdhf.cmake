# RUNTYP=TDHF: frequency-dependent polarizabilities and first and second hyperpolarizabilities by
# time-dependent Hartree-Fock, the frequency list, the check run and the stops.
list(APPEND KORVID_DECKS tdhf_water_alpha tdhf_water_beta tdhf_water_pockels tdhf_water_lowfreq tdhf_water_inig2 tdhf_default
     tdhf_freq2 tdhf_freq_static_kept tdhf_freq_negative tdhf_check tdhf_notconv tdhf_hcn_diffuse tdhf_hcn_diffuse_extrah tdhf_err_ispher tdhf_err_group
     tdhf_err_inig tdhf_err_scf tdhf_err_uhf tdhf_err_dft tdhf_err_nfreq tdhf_err_nfreq0 tdhf_err_pcm tdhf_err_pcm_gamma tdhf_pcm_gamma_icomp2)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA tdhf_water_alpha:3 tdhf_water_beta:2 tdhf_check:2 tdhf_water_inig2:2)
if(KORVID_TESTS)
  add_test(NAME deck_pcm_tdhf_alpha
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_tdhf_alpha.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_tdhf_alpha PROPERTIES LABELS "deck" TIMEOUT 300 COST 15)
endif()
if(KORVID_TESTS)
  add_test(NAME deck_pcm_tdhf_gamma
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_tdhf_gamma.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_tdhf_gamma PROPERTIES LABELS "deck" TIMEOUT 300 COST 15)
  add_test(NAME deck_pcm_tdhf_beta
           COMMAND ${PROJECT_SOURCE_DIR}/tests/decks/pcm_tdhf_beta.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(deck_pcm_tdhf_beta PROPERTIES LABELS "deck" TIMEOUT 300 COST 15)
endif()
