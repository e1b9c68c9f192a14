list(APPEND PROPERTIES_SOURCES propin.cpp elprop.cpp)
korvid_add_test(properties_points_input_test SOURCES tests/points_input_test.cpp DEPS korvid_properties LABELS unit)
if(KORVID_TESTS)
  # The moments are checked against libint2's multipole integrals (tests only).
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVID_POINTS_LIBINT2 REQUIRED IMPORTED_TARGET libint2)
  korvid_add_test(properties_points_eval_test SOURCES tests/points_eval_test.cpp
                  DEPS korvid_properties PkgConfig::KORVID_POINTS_LIBINT2 LABELS unit)
  target_compile_options(properties_points_eval_test PRIVATE -Wno-stringop-overread)
endif()
