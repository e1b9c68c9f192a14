# Every example of the README on two process counts against each other (examples_parallel.table;
# label examples, so that `ctest -L examples` runs them alone and `-LE examples` leaves them out).
# A test runs its two counts side by side: three processes busy at most. It takes one of ctest's
# slots, as the decks of several processes do: counted as three, the examples started only when
# three slots were free at once, which short tests refilling single slots left for the end of a
# run, where the 176 of them ran two at a time with a tenth of two cores idle.
if(KORVID_TESTS)
  set(table ${CMAKE_CURRENT_SOURCE_DIR}/decks/examples_parallel.table)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" f "${row}")
    list(LENGTH f n)
    if(n LESS 4)
      message(FATAL_ERROR "examples_parallel.table: bad row ${row}")
    endif()
    list(GET f 0 name)
    list(GET f 1 procs)
    list(GET f 2 kind)
    list(GET f 3 text)
    set(tol "")
    if(n GREATER 4)
      list(GET f 4 tol)
    endif()
    add_test(NAME examples_np_${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/examples_parallel.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                     ${name} "${procs}" ${kind} "${text}" ${tol})
    set_tests_properties(examples_np_${name} PROPERTIES LABELS "examples;parallel" TIMEOUT 600)
  endforeach()
  # The table holds every example the README lists, and no other.
  add_test(NAME examples_table_complete
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decks/examples_listed.sh ${PROJECT_SOURCE_DIR} ${table})
  set_tests_properties(examples_table_complete PROPERTIES LABELS "examples;unit" TIMEOUT 60)
endif()
