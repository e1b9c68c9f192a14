# The molecular-mechanics non-bonded terms against OpenMM's Reference platform:
# bench/mm_nonbonded.sh --build DIR prints the table; the same program serves bench/mm_polar.sh
# (multipoles and mutual induced dipoles of a water box).
add_executable(mm_nonbonded_bench mm_nonbonded_bench.cpp)
target_link_libraries(mm_nonbonded_bench PRIVATE korvid_mm)
# The MM relaxation of a QM/MM step against OpenMM's L-BFGS minimiser:
# bench/qmmm_relax.sh --build DIR prints the table.
add_executable(qmmm_relax_bench qmmm_relax_bench.cpp)
target_link_libraries(qmmm_relax_bench PRIVATE korvid_mm)
