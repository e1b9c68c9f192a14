# Orbital localisation ($LOCAL): the input, the Boys and population localisations, and the
# analyses of the localized orbitals.
list(APPEND PROPERTIES_SOURCES lmoinp.cpp lmoloc.cpp locsweep.cpp moid.cpp diplmo.cpp)
korvid_add_test(properties_lmoinp_test SOURCES tests/lmoinp_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_locsweep_test SOURCES tests/locsweep_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_lmoloc_test SOURCES tests/lmoloc_test.cpp DEPS korvid_properties LABELS unit)
list(APPEND PROPERTIES_SOURCES lcdint.cpp edcomp.cpp locer.cpp loceng.cpp)
korvid_add_test(properties_lcdint_test SOURCES tests/lcdint_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_edcomp_test SOURCES tests/edcomp_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_locer_test SOURCES tests/locer_test.cpp DEPS korvid_properties LABELS unit)
korvid_add_test(properties_loceng_test SOURCES tests/loceng_test.cpp DEPS korvid_properties LABELS unit)
# Orientation of the localized orbitals, and the bonding analysis run (RUNTYP=BONDANAL).
list(APPEND PROPERTIES_SOURCES orient.cpp bndana.cpp)
korvid_add_test(properties_orient_test SOURCES tests/orient_test.cpp DEPS korvid_properties LABELS unit)
