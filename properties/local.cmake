# Orbital localisation ($LOCAL): the input, the Boys and population localisations, and the
# analyses of the localized orbitals.
list(APPEND PROPERTIES_SOURCES lmoinp.cpp lmoloc.cpp locsweep.cpp moid.cpp diplmo.cpp)
