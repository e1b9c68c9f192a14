# korvid_add_area(name SOURCES ... DEPS ...): one static library per area, korvid_<name>.
set(KORVID_AREA_TARGETS "" CACHE INTERNAL "")
function(korvid_add_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(korvid_${name} STATIC ${A_SOURCES})
  target_include_directories(korvid_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(korvid_${name} PUBLIC ${A_DEPS})
  set(KORVID_AREA_TARGETS ${KORVID_AREA_TARGETS} korvid_${name} CACHE INTERNAL "")
endfunction()

# korvid_add_test(name SOURCES ... DEPS ... LABELS ...): one GoogleTest executable registered with CTest.
function(korvid_add_test name)
  if(NOT KORVID_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Every integral run loads the Boys-function tables; tests find them where the run script does.
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}"
                       ENVIRONMENT "ERICFMT=${PROJECT_SOURCE_DIR}/integrals/data/ericfmt.dat" DISCOVERY_TIMEOUT 60)
endfunction()
include(GoogleTest)

# korvid_missing_test_dependency(what package): a test dependency that configure did not find
# becomes a test that fails and names it, so a suite never passes with comparisons left out.
function(korvid_missing_test_dependency what package)
  if(NOT KORVID_TESTS)
    return()
  endif()
  message(WARNING "${what} not found: the test missing_${what} will fail until ${package} is installed")
  add_test(NAME missing_${what}
           COMMAND sh -c "echo 'korvid: the tests need ${what} (Debian package ${package}); ./run-tests installs it' >&2; exit 1")
  set_tests_properties(missing_${what} PROPERTIES LABELS unit)
endfunction()
