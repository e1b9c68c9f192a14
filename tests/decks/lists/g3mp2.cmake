# RUNTYP=G3MP2 and the steps it rests on: the MP2 step in the spherical large basis against psi4.
list(APPEND KORVID_DECKS g3mp2_ne_mp2_g3l)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA g3mp2_ne_mp2_g3l:2)
# The recipe: the neon atom (no optimisation) and water (HF-based and B3LYP variants) against psi4
# components recomposed (HF, ammonia and methane as well), boron and argonium without heats of
# formation, and the refusals.
list(APPEND KORVID_DECKS g3mp2_ne g3mp2_ne_b3lyp g3mp2_water g3mp2_hf g3mp2_nh3 g3mp2_ch4 g3mp2_water_b3lyp g3mp2_bh g3mp2_arh g3mp2_err_open g3mp2_err_o2m
     g3mp2_err_nanion)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA g3mp2_ne:4 g3mp2_water:4 g3mp2_ch4:2 g3mp2_err_open:2)
if(KORVID_TESTS)
  # One process and four print the same summary and heats of formation, digit for digit.
  foreach(deck g3mp2_water g3mp2_ne)
    add_test(NAME deck_${deck}_same_summary
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/g3mp2_same_summary.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     ${CMAKE_CURRENT_SOURCE_DIR}/decks/${deck} 4)
    set_tests_properties(deck_${deck}_same_summary PROPERTIES LABELS "deck;parallel" PROCESSORS 4 TIMEOUT 300)
  endforeach()
endif()
