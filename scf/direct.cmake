# Direct Fock builds: per-quartet accumulation and density screening.
list(APPEND SCF_SOURCES dirfck.cpp)

korvid_add_test(scf_direct_fock_test SOURCES tests/direct_fock_test.cpp DEPS korvid_scf LABELS unit)

# Several processes through the launcher: the partial direct builds sum to the whole one.
if(KORVID_TESTS AND TARGET pxjkick)
  add_executable(scf_direct_parallel_prog tests/direct_parallel_prog.cpp)
  target_link_libraries(scf_direct_parallel_prog PRIVATE korvid_scf)
  korvid_add_test(scf_direct_parallel_test SOURCES tests/direct_parallel_test.cpp DEPS korvid_pxj LABELS parallel)
  add_dependencies(scf_direct_parallel_test pxjkick scf_direct_parallel_prog)
  target_compile_definitions(scf_direct_parallel_test PRIVATE PXJKICK_PATH="$<TARGET_FILE:pxjkick>"
                             DIRECT_PROG_PATH="$<TARGET_FILE:scf_direct_parallel_prog>")
endif()
korvid_add_test(scf_direct_order_test SOURCES tests/direct_order_test.cpp DEPS korvid_scf LABELS unit)
