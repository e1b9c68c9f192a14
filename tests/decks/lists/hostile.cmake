# Hostile decks: typing slips and absurd values that must end in bounded time with a message.
list(APPEND KORVID_DECKS hostile_irc_huge_coordinate hostile_overlap_far_atom hostile_qmttol_too_few_mos
     hostile_points_nan hostile_dft_grid_huge hostile_mp2_negative_core)
if(KORVID_TESTS)
  # The short form of the fuzz campaign past the input phase: 200 decks, one seeded mutant each.
  add_test(NAME fuzz_decks_short
           COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_decks.py ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                   --seed 88 --count 200 --jobs 4)
  set_tests_properties(fuzz_decks_short PROPERTIES LABELS "deck;long" TIMEOUT 1800 COST 1000)
  # Every integer keyword of the correlated-method, excited-state, solvent and localisation groups
  # at 0, -1 and 2147483648 (1E30 for one keyword of each group): a stop with a message, or a
  # correct run where the value is legal.
  add_test(NAME hostile_keywords
           COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/decks/hostile_keywords.py ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR} --jobs 12)
  set_tests_properties(hostile_keywords PROPERTIES LABELS deck TIMEOUT 1800)
  korvid_long_test(hostile_keywords)
  # The fragment, FMO, QM/MM, NEO, VB, MCP, special-run and semi-empirical groups: a count, a
  # coordinate, a charge or an exponent at 0, -1, 2147483648, 1E30 and NaN, each a stop with a
  # message or a run with finite figures where the value is legal. Some 230 small runs, most of
  # them stops in the input phase: seconds on an idle machine, so not of the long tier.
  add_test(NAME hostile_groups
           COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/decks/hostile_groups.py ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR} --jobs 4)
  set_tests_properties(hostile_groups PROPERTIES LABELS deck TIMEOUT 900 PROCESSORS 2)
  # Values past what prints them (field steps, fields), thresholds and counts no run meets, basis
  # and atom cards short of their numbers, atoms too far out and repeated groups: each a stop with
  # its message (no field of stars, no fragment potential), a warning, or a run equal to the one
  # the value means. Some fifty small runs, seconds on an idle machine.
  add_test(NAME hostile_readings
           COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/decks/hostile_readings.py ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR} --jobs 3)
  set_tests_properties(hostile_readings PROPERTIES LABELS deck TIMEOUT 900 PROCESSORS 2)
endif()
