# The molecular-mechanics non-bonded terms against OpenMM's Reference platform:
# bench/mm_nonbonded.sh --build DIR prints the table.
add_executable(mm_nonbonded_bench mm_nonbonded_bench.cpp)
target_link_libraries(mm_nonbonded_bench PRIVATE korvid_mm)
