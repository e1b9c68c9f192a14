# Runs across several hosts, the hosts made of network namespaces on this machine (root needed):
# the short form of tests/hosts/hosts_test.sh. The long form is tests/hosts/long.sh.
if(KORVID_TESTS)
  foreach(case two_by_two kill_compute)
    add_test(NAME hosts_${case}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/hosts/hosts_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${case})
    set_tests_properties(hosts_${case} PROPERTIES LABELS "parallel;hosts" TIMEOUT 300)
  endforeach()
endif()
