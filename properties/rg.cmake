# The general real eigensolver (non-symmetric matrices), for the codes that need it.
list(APPEND PROPERTIES_SOURCES rg.cpp)
korvid_add_test(properties_general_eigen_test SOURCES tests/rg_test.cpp DEPS korvid_properties LABELS unit)
