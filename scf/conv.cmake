# SCF convergers (DIIS, level shift, second-order steps, energy minimisation) and their tests.
list(APPEND SCF_SOURCES diis.cpp soscf.cpp dem.cpp)
korvid_add_test(scf_diis_test SOURCES tests/diis_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_soscf_test SOURCES tests/soscf_test.cpp DEPS korvid_scf LABELS unit)
korvid_add_test(scf_dem_test SOURCES tests/dem_test.cpp DEPS korvid_scf LABELS unit)
