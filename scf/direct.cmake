# Direct Fock builds: per-quartet accumulation and density screening.
list(APPEND SCF_SOURCES dirfck.cpp)

korvid_add_test(scf_direct_fock_test SOURCES tests/direct_fock_test.cpp DEPS korvid_scf LABELS unit)
