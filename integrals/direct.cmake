# Tests of the quartet loop across processes (the loop itself lives in jandk.cpp).
if(KORVID_TESTS AND TARGET pxjkick)
  add_executable(integrals_int_parallel_prog tests/int_parallel_prog.cpp)
  target_link_libraries(integrals_int_parallel_prog PRIVATE korvid_integrals)
  korvid_add_test(integrals_int_parallel_test SOURCES tests/int_parallel_test.cpp DEPS korvid_pxj LABELS parallel)
  add_dependencies(integrals_int_parallel_test pxjkick integrals_int_parallel_prog)
  target_compile_definitions(integrals_int_parallel_test PRIVATE PXJKICK_PATH="$<TARGET_FILE:pxjkick>"
                             INTPAR_PROG_PATH="$<TARGET_FILE:integrals_int_parallel_prog>")
endif()
