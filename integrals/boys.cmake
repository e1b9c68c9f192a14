# Boys-function tables and the rotated-axis engine for s, p and L quartets.
target_sources(korvid_integrals PRIVATE boys.cpp genr70.cpp)
add_executable(ericgen gen/ericgen.cpp)
target_link_libraries(ericgen PRIVATE korvid_integrals)

if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(integrals_genr70_test SOURCES tests/genr70_test.cpp
                  DEPS korvid_integrals korvid_libint_ref LABELS unit)
  target_compile_options(integrals_genr70_test PRIVATE -Wno-stringop-overread)
  korvid_add_test(integrals_boys_test SOURCES tests/boys_test.cpp
                  DEPS korvid_integrals PkgConfig::LIBINT2 LABELS unit)
  foreach(t integrals_genr70_test integrals_boys_test)
    target_compile_definitions(${t} PRIVATE KORVID_ERICFMT_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/ericfmt.dat")
  endforeach()
endif()

if(KORVID_TESTS AND Python3_FOUND)
  # The committed table and class code are what their generators write today (the table to the
  # last bit or two of the C library's exp and pow, which differ between library builds).
  add_test(NAME integrals_ericfmt_regenerates
           COMMAND ${CMAKE_COMMAND} "-DGENERATOR=$<TARGET_FILE:ericgen>" -DOUT=${CMAKE_CURRENT_BINARY_DIR}/ericfmt.dat
                   -DRTOL=1e-14 -DPYTHON=${Python3_EXECUTABLE}
                   -DREF=${CMAKE_CURRENT_SOURCE_DIR}/data/ericfmt.dat -P ${CMAKE_CURRENT_SOURCE_DIR}/gen/compare_generated.cmake)
  add_test(NAME integrals_genr70_classes_regenerate
           COMMAND ${CMAKE_COMMAND} "-DGENERATOR=${Python3_EXECUTABLE};${CMAKE_CURRENT_SOURCE_DIR}/gen/genr70_gen.py"
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/genr70_classes.h -DREF=${CMAKE_CURRENT_SOURCE_DIR}/genr70_classes.h
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/gen/compare_generated.cmake)
  # Every point of every block of the table against the Boys function in high precision.
  add_test(NAME integrals_ericfmt_vs_mpmath
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen/check_ericfmt.py
                   ${CMAKE_CURRENT_SOURCE_DIR}/data/ericfmt.dat 1e-12)
  set_tests_properties(integrals_ericfmt_regenerates integrals_genr70_classes_regenerate integrals_ericfmt_vs_mpmath
                       PROPERTIES LABELS unit)
endif()
