# The property driver, the population analyses and the energy components.
list(APPEND PROPERTIES_SOURCES propty.cpp populations.cpp energy_components.cpp off_forms.cpp)
korvid_add_test(properties_populations_test SOURCES tests/populations_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_driver_test SOURCES tests/driver_test.cpp DEPS korvid_properties LABELS unit)
