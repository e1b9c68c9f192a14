# The distributed multipole analysis and the other multipole engines of the density.
list(APPEND PROPERTIES_SOURCES stone.cpp stnmom.cpp dmagrid.cpp epoten.cpp numprop.cpp denmul.cpp)
if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(properties_dma_test SOURCES tests/dma_test.cpp DEPS korvid_dft korvid_properties
                  korvid_libint_ref LABELS unit)
  target_compile_options(properties_dma_test PRIVATE -Wno-stringop-overread)
endif()
korvid_add_test(properties_numprop_test SOURCES tests/numprop_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_denmul_test SOURCES tests/denmul_test.cpp DEPS korvid_properties LABELS unit)
