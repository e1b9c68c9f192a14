# The permanent refusals (decks/refusals.table): each row's deck stops with status 143 and its
# message, and the table covers every "... IS NOT PART OF KORVID" stop of the source, with each
# row's message still in it. Most decks stop at input, a second or less each, run six at a time.
if(KORVID_TESTS)
  set(table ${CMAKE_CURRENT_SOURCE_DIR}/decks/refusals.table)
  add_test(NAME refusals_listed COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/refusals.py scan ${PROJECT_SOURCE_DIR}
                                        ${table})
  set_tests_properties(refusals_listed PROPERTIES LABELS unit TIMEOUT 120)
  add_test(NAME deck_refusals COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/decks/refusals.py run ${PROJECT_SOURCE_DIR}
                                      ${PROJECT_BINARY_DIR} ${table} --jobs 6)
  set_tests_properties(deck_refusals PROPERTIES LABELS deck TIMEOUT 600 PROCESSORS 2)
endif()
