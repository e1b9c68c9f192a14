# SCF convergers (DIIS, level shift, second-order steps, energy minimisation) and their tests.
list(APPEND SCF_SOURCES diis.cpp soscf.cpp dem.cpp)
korvid_add_test(scf_diis_test SOURCES tests/diis_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_soscf_test SOURCES tests/soscf_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_dem_test SOURCES tests/dem_test.cpp DEPS korvid_scf LABELS unit)

# Several processes through the launcher: shared-out error matrices and the broadcast DIIS result.
# The program is the test's own source built with RHF_PARALLEL_PROG.
korvid_add_launcher_test(scf_rhf_parallel_test SOURCES tests/rhf_parallel_test.cpp DEPS korvid_pxj
                         PROG RHF_PARALLEL_PROG_PATH scf_rhf_parallel_prog tests/rhf_parallel_test.cpp LIBS korvid_scf)
if(TARGET scf_rhf_parallel_prog)
  target_compile_definitions(scf_rhf_parallel_prog PRIVATE RHF_PARALLEL_PROG)
endif()
