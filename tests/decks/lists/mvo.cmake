# Modified and correlation-adapted virtual orbitals: water RHF/6-31G(d) virtual orbital energies
# against the operators formed from psi4's matrices, occupied orbitals and energy unchanged,
# symmetric input against C1, one and four processes, the same steps after closed-shell and one-pair
# GVB, triplet CH2 ROHF against psi4's matrices; the ROHF warning and the NOPK refusal.
list(APPEND KORVID_DECKS mvo_rohf_warn mvo_acavo_nopk vvos_water vvos_water_c2v vvos_fminus vvos_nacl_ecp)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA vvos_water:4 vvos_water_c2v:2)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA mvo_rohf_warn:2 mvo_acavo_nopk:2)
# The internal even-tempered minimal basis as GBASIS=ETGTO: water against psi4 with the same basis
# typed in, on one and four processes; no set beyond argon.
list(APPEND KORVID_DECKS etgto_water etgto_k_refused)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA etgto_water:4)
if(KORVID_TESTS)
  foreach(entry mvo_water_q6:1 mvo_water_q6:4 mvo_water_q6_direct:1 mvo_water_q6_direct:2 mvo_water_q6_c2v:1
                mvo_water_q3:1 mvo_water_q2:1 mvo_water_qm1:1
                mvo_water_acavo:1 mvo_water_acavo:4 mvo_water_acavo_c2v:1 mvo_water_acavo_c2v:2
                gvb_water_mvoq6:1 gvb_water_acavo:1 gvb_water_pair1_mvoq:1 gvb_water_pair1_mvoq:4
                mvo_ch2_rohf_q2:1 mvo_ch2_rohf_q2:2 mvo_ch2_rohf_acavo:1)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 deck)
    list(GET parts 1 np)
    set(name deck_${deck})
    if(NOT np EQUAL 1)
      set(name deck_${deck}_np${np})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/mvo_check.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     $<TARGET_FILE:deckcheck> ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck} ${np})
    if(np EQUAL 1)
      set_tests_properties(${name} PROPERTIES LABELS deck TIMEOUT 240)
    else()
      set_tests_properties(${name} PROPERTIES LABELS "deck;parallel" TIMEOUT 240)
    endif()
  endforeach()
endif()
