# Tests of the quartet loop across processes (the loop itself lives in jandk.cpp).
korvid_add_launcher_test(integrals_int_parallel_test SOURCES tests/int_parallel_test.cpp DEPS korvid_pxj
                         PROG INTPAR_PROG_PATH integrals_int_parallel_prog tests/int_parallel_prog.cpp LIBS korvid_integrals)
