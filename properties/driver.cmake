# The property driver, the population analyses and the energy components.
list(APPEND PROPERTIES_SOURCES propty.cpp populations.cpp energy_components.cpp off_forms.cpp)
