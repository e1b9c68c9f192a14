# Direct Fock builds: per-quartet accumulation and density screening.
list(APPEND SCF_SOURCES dirfck.cpp)

korvid_add_test(scf_direct_fock_test SOURCES tests/direct_fock_test.cpp DEPS korvid_scf LABELS unit)

# Several processes through the launcher: the partial direct builds sum to the whole one.
korvid_add_launcher_test(scf_direct_parallel_test SOURCES tests/direct_parallel_test.cpp DEPS korvid_pxj
                         PROG DIRECT_PROG_PATH scf_direct_parallel_prog tests/direct_parallel_prog.cpp LIBS korvid_scf)
korvid_add_test(scf_direct_order_test SOURCES tests/direct_order_test.cpp DEPS korvid_scf LABELS unit)
