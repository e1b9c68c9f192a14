# Initial orbitals: the finishing step and its orbital tools (guess.cpp is in the foundation list).
korvid_add_test(scf_guess_finish_test SOURCES tests/guess_finish_test.cpp DEPS korvid_scf LABELS unit)
list(APPEND SCF_SOURCES huckel.cpp vecread.cpp insorb.cpp)
korvid_add_test(scf_guess_huckel_test SOURCES tests/guess_huckel_test.cpp DEPS korvid_scf korvid_basis LABELS unit)
korvid_add_test(scf_guess_vec_test SOURCES tests/guess_vec_test.cpp DEPS korvid_scf LABELS unit)
