# Property integrals at a point and the dipole integrals; checked against libint2 (tests only).
list(APPEND INTEGRALS_SOURCES prcalc.cpp)
if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(integrals_prcalc_test SOURCES tests/prcalc_test.cpp
                  DEPS korvid_integrals korvid_libint_ref LABELS unit)
  target_compile_options(integrals_prcalc_test PRIVATE -Wno-stringop-overread)
endif()
