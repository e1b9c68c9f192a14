# Layer benchmark: built with the other benchmarks; `cmake --build . --target pxj_bench_run`
# prints its table at 2 and 4 processes on loopback.
add_executable(pxj_bench pxj_bench.cpp)
target_link_libraries(pxj_bench PRIVATE korvid_pxj)
add_custom_target(pxj_bench_run
  COMMAND ${CMAKE_COMMAND} -E env PXJKICK_TIMEOUT=300 $<TARGET_FILE:pxjkick> 2 $<TARGET_FILE:pxj_bench>
  COMMAND ${CMAKE_COMMAND} -E env PXJKICK_TIMEOUT=300 $<TARGET_FILE:pxjkick> 4 $<TARGET_FILE:pxj_bench>
  DEPENDS pxj_bench pxjkick
  USES_TERMINAL)
