# The valence-bond steps timed on model integrals: `build/bench/vb_steps_bench` prints the table
# of bench/README-vb.md (integral transformation, matrix elements, energy-gradient-Hessian, the
# VBSCF iteration) for six electrons in the five Rumer structures and the CASVB(6,6) list.
add_executable(vb_steps_bench vb_steps_bench.cpp)
target_link_libraries(vb_steps_bench PRIVATE korvid_vb)
