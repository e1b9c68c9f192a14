list(APPEND PROPERTIES_SOURCES propin.cpp elprop.cpp)
korvid_add_test(properties_points_input_test SOURCES tests/points_input_test.cpp DEPS korvid_properties LABELS unit)
if(KORVID_TESTS AND LIBINT2_FOUND)
  # The moments are checked against libint2's multipole integrals (tests only).
  korvid_add_test(properties_points_eval_test SOURCES tests/points_eval_test.cpp
                  DEPS korvid_properties korvid_libint_ref LABELS unit)
  target_compile_options(properties_points_eval_test PRIVATE -Wno-stringop-overread)
endif()
# Several processes through the launcher.
korvid_add_launcher_test(properties_points_parallel_test SOURCES tests/points_parallel_test.cpp DEPS korvid_pxj
                         PROG POINTS_PROG_PATH properties_points_parallel_prog tests/points_parallel_prog.cpp
                         LIBS korvid_properties)
