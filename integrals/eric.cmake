# ERIC class kernels: the driver and the generated kernels.
file(GLOB KORVID_ERIC_KERNELS ${CMAKE_CURRENT_SOURCE_DIR}/eric_k_*.cpp)
target_sources(korvid_integrals PRIVATE eric.cpp ${KORVID_ERIC_KERNELS})

if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(integrals_eric_test SOURCES tests/eric_test.cpp
                  DEPS korvid_integrals korvid_libint_ref LABELS unit)
  target_compile_options(integrals_eric_test PRIVATE -Wno-stringop-overread)
  target_compile_definitions(integrals_eric_test PRIVATE KORVID_ERICFMT_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/ericfmt.dat")
endif()

if(KORVID_TESTS AND Python3_FOUND)
  # The committed kernels are what the generator writes today.
  add_test(NAME integrals_eric_kernels_regenerate
           COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DGEN=${CMAKE_CURRENT_SOURCE_DIR}/gen/eric_gen.py
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/eric_regenerated -DREF=${CMAKE_CURRENT_SOURCE_DIR}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/gen/compare_eric.cmake)
  set_tests_properties(integrals_eric_kernels_regenerate PROPERTIES LABELS unit)
endif()
