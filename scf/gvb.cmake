# GVB and ROHF-type shell-structure wave functions: driver, pair CI, operators, orbital updates.
list(APPEND SCF_SOURCES gvb.cpp)

korvid_add_test(scf_gvb_test SOURCES tests/gvb_test.cpp DEPS korvid_scf LABELS unit)
