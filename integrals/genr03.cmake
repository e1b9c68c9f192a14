# The rotated-axis engine for quartets with d shells and its generated class tables.
target_sources(korvid_integrals PRIVATE genr03.cpp genr03_tables.cpp genr03_assembly.cpp)

if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(integrals_genr03_test SOURCES tests/genr03_test.cpp
                  DEPS korvid_integrals korvid_libint_ref LABELS unit)
  target_compile_options(integrals_genr03_test PRIVATE -Wno-stringop-overread)
  target_compile_definitions(integrals_genr03_test PRIVATE KORVID_ERICFMT_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/ericfmt.dat")
endif()

if(KORVID_TESTS AND Python3_FOUND)
  # The committed class tables are what the generator writes today.
  add_test(NAME integrals_genr03_tables_regenerate
           COMMAND ${CMAKE_COMMAND} "-DGENERATOR=${Python3_EXECUTABLE};${CMAKE_CURRENT_SOURCE_DIR}/gen/genr03_gen.py"
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/genr03_tables.cpp -DREF=${CMAKE_CURRENT_SOURCE_DIR}/genr03_tables.cpp
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/gen/compare_generated.cmake)
  add_test(NAME integrals_genr03_assembly_regenerate
           COMMAND ${CMAKE_COMMAND} "-DGENERATOR=${Python3_EXECUTABLE};${CMAKE_CURRENT_SOURCE_DIR}/gen/genr03_gen.py;--assembly"
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/genr03_assembly.cpp -DREF=${CMAKE_CURRENT_SOURCE_DIR}/genr03_assembly.cpp
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/gen/compare_generated.cmake)
  # The tables reproduce the figures of the layouts and the worked expansions.
  add_test(NAME integrals_genr03_tables_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen/genr03_gen.py --check)
  set_tests_properties(integrals_genr03_tables_regenerate integrals_genr03_assembly_regenerate
                     integrals_genr03_tables_check PROPERTIES LABELS unit)
endif()
# The per-quartet loops over component runs of fixed short lengths gain from vectorisation.
set_source_files_properties(genr03.cpp PROPERTIES COMPILE_OPTIONS -O3)
