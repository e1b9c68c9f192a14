list(APPEND PROPERTIES_SOURCES propin.cpp elprop.cpp)
korvid_add_test(properties_points_input_test SOURCES tests/points_input_test.cpp DEPS korvid_properties LABELS unit)
if(KORVID_TESTS AND LIBINT2_FOUND)
  # The moments are checked against libint2's multipole integrals (tests only).
  korvid_add_test(properties_points_eval_test SOURCES tests/points_eval_test.cpp
                  DEPS korvid_properties korvid_libint_ref LABELS unit)
  target_compile_options(properties_points_eval_test PRIVATE -Wno-stringop-overread)
endif()
# Several processes through the launcher.
if(KORVID_TESTS AND TARGET pxjkick)
  add_executable(properties_points_parallel_prog tests/points_parallel_prog.cpp)
  target_link_libraries(properties_points_parallel_prog PRIVATE korvid_properties)
  korvid_add_test(properties_points_parallel_test SOURCES tests/points_parallel_test.cpp DEPS korvid_pxj
                  LABELS parallel)
  add_dependencies(properties_points_parallel_test pxjkick properties_points_parallel_prog)
  target_compile_definitions(properties_points_parallel_test PRIVATE PXJKICK_PATH="$<TARGET_FILE:pxjkick>"
                             POINTS_PROG_PATH="$<TARGET_FILE:properties_points_parallel_prog>")
endif()
