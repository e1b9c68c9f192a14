# Property integrals at a point and the dipole integrals; checked against libint2 (tests only).
list(APPEND INTEGRALS_SOURCES prcalc.cpp)
if(KORVID_TESTS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVID_PRCALC_LIBINT2 REQUIRED IMPORTED_TARGET libint2)
  korvid_add_test(integrals_prcalc_test SOURCES tests/prcalc_test.cpp
                  DEPS korvid_integrals PkgConfig::KORVID_PRCALC_LIBINT2 LABELS unit)
  target_compile_options(integrals_prcalc_test PRIVATE -Wno-stringop-overread)
endif()
