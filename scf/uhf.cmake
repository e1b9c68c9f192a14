# Open-shell SCF: the UHF/ROHF driver, its decisions and closing steps, the ROHF operator and
# the spin, natural-orbital and semicanonical services.
list(APPEND SCF_SOURCES uhfop.cpp uhfconv.cpp uhfend.cpp rohf.cpp uhfspin.cpp)

korvid_add_test(scf_uhf_conv_test SOURCES tests/uhf_conv_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_uhf_rohf_test SOURCES tests/uhf_rohf_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_uhf_spin_test SOURCES tests/uhf_spin_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_uhf_end_test SOURCES tests/uhf_end_test.cpp DEPS korvid_scf LABELS unit)
