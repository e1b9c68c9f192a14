# SCF for molecular interactions: fragment-blocked closed-shell SCF, its first guess by population
# localisation over fragments, and the $SCFMI reader.
list(APPEND SCF_SOURCES scfmi.cpp scfmi_iter.cpp scfmi_guess.cpp)
korvid_add_test(scf_scfmi_test SOURCES tests/scfmi_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_scfmi_run_test SOURCES tests/scfmi_run_test.cpp DEPS korvid_scf LABELS unit)
