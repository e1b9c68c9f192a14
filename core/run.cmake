# Run control: process start and stop, clocks, memory pool, constant tables, linear-algebra
# error hook, and the stand-ins for subsystems not built yet.
list(APPEND CORE_SOURCES run.cpp pool.cpp pagebank.cpp tables.cpp xerbla.cpp off_forms.cpp)

korvid_add_test(core_pool_test SOURCES tests/pool_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_pagebank_test SOURCES tests/pagebank_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_run_test SOURCES tests/run_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_tables_test SOURCES tests/tables_test.cpp DEPS korvid_core LABELS unit)

# Process groups: the group records and the routines that keep PAR in step with the scope.
list(APPEND CORE_SOURCES gpxj.cpp)
korvid_add_test(core_gpxj_test SOURCES tests/gpxj_test.cpp DEPS korvid_core LABELS unit)
korvid_add_launcher_test(core_gpxj_parallel_test SOURCES tests/gpxj_parallel_test.cpp DEPS korvid_pxj
                         PROG GPXJ_PROG_PATH core_gpxj_parallel_prog tests/gpxj_parallel_prog.cpp LIBS korvid_core)
