# Localized-orbital polarisabilities ($LOCAL POLDCM, POLDYN, POLAPP): the coupled-perturbed static
# tensor, the imaginary-frequency tensors by each solver and the uncoupled estimate split over
# Boys LMOs, against psi4 integrals; the orbitals left out,
# and the wave functions and analyses that stop.
list(APPEND KORVID_DECKS lpol_water_poldcm lpol_water_polang lpol_water_polapp lpol_water_adjust lpol_water_err_moouta
     lpol_water_err_uhf lpol_water_poldyn lpol_water_poldyn_gauss lpol_water_poldyn_slices
     lpol_h2_poldyn_bcgst lpol_ch2_rohf lpol_water_err_memory lpol_water_poldcm_slices)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA lpol_water_poldcm:4 lpol_water_polapp:2 lpol_water_poldyn:2 lpol_ch2_rohf:2
     lpol_water_poldyn_slices:5 lpol_water_poldyn_slices:4 lpol_water_poldyn_gauss:2 lpol_water_poldyn_gauss:5 lpol_h2_poldyn_bcgst:3
     lpol_water_poldcm_slices:5 lpol_water_poldcm_slices:4)
if(KORVID_TESTS)
  # The finite-field tensors (POLNUM): their sums against the analytic polarisability, record 251,
  # and the field-free records the field runs leave behind.
  add_test(NAME deck_lpol_records
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/lpol_records.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   $<TARGET_FILE:deckcheck>)
  set_tests_properties(deck_lpol_records PROPERTIES LABELS deck TIMEOUT 300)
endif()
