# Run control: process start and stop, clocks, memory pool, constant tables, linear-algebra
# error hook, and the stand-ins for subsystems not built yet.
list(APPEND CORE_SOURCES run.cpp pool.cpp tables.cpp xerbla.cpp off_forms.cpp)

korvid_add_test(core_pool_test SOURCES tests/pool_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_run_test SOURCES tests/run_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_tables_test SOURCES tests/tables_test.cpp DEPS korvid_core LABELS unit)

# Process groups: the group records and the routines that keep PAR in step with the scope.
list(APPEND CORE_SOURCES gpxj.cpp)
korvid_add_test(core_gpxj_test SOURCES tests/gpxj_test.cpp DEPS korvid_core LABELS unit)
if(KORVID_TESTS AND TARGET pxjkick)
  add_executable(core_gpxj_parallel_prog tests/gpxj_parallel_prog.cpp)
  target_link_libraries(core_gpxj_parallel_prog PRIVATE korvid_core)
  korvid_add_test(core_gpxj_parallel_test SOURCES tests/gpxj_parallel_test.cpp DEPS korvid_pxj LABELS parallel)
  add_dependencies(core_gpxj_parallel_test pxjkick core_gpxj_parallel_prog)
  target_compile_definitions(core_gpxj_parallel_test PRIVATE PXJKICK_PATH="$<TARGET_FILE:pxjkick>"
                             GPXJ_PROG_PATH="$<TARGET_FILE:core_gpxj_parallel_prog>")
endif()
