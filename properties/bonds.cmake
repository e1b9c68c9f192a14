# Bond orders and valences, spin densities at the nuclei, determinant spin densities.
list(APPEND PROPERTIES_SOURCES bonds.cpp spind.cpp detspin.cpp)

korvid_add_test(properties_bonds_order_test SOURCES tests/bonds_order_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_spin_density_test SOURCES tests/spin_density_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_bonds_detspin_test SOURCES tests/bonds_detspin_test.cpp DEPS korvid_properties LABELS unit)
