# Numerical library: eigensolvers, matrix kit, printers and the $VEC punch, LU, orthonormalisation,
# frames, polynomial fit, atom coordinate print and distance check.
list(APPEND CORE_SOURCES eigen.cpp matrix.cpp printers.cpp lu.cpp crout.cpp orthog.cpp frames.cpp polyfit.cpp linalg.cpp
     linalg_off.cpp)

korvid_add_test(core_linalg_eigen_test SOURCES tests/linalg_eigen_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_linalg_matrix_test SOURCES tests/linalg_matrix_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_linalg_print_test SOURCES tests/linalg_print_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_linalg_lu_test SOURCES tests/linalg_lu_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_linalg_orthog_test SOURCES tests/linalg_orthog_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_linalg_geom_test SOURCES tests/linalg_geom_test.cpp DEPS korvid_core LABELS unit)

# Several processes through the launcher: the split transforms and master-only diagonalisation.
korvid_add_launcher_test(core_linalg_parallel_test SOURCES tests/linalg_parallel_test.cpp DEPS korvid_pxj
                         PROG LINALG_PROG_PATH core_linalg_parallel_prog tests/linalg_parallel_prog.cpp LIBS korvid_core)
