# File layer: logical names and their paths, sequential and integral-record files, the
# dictionary file, random-access work files.
list(APPEND CORE_SOURCES files.cpp daf.cpp rafile.cpp trfrec.cpp cpdiis.cpp)

korvid_add_test(core_files_test SOURCES tests/files_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_daf_test SOURCES tests/daf_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_rafile_test SOURCES tests/rafile_test.cpp DEPS korvid_core LABELS unit)
if(TARGET core_files_test)
  # The binding table of the run script is checked against the program's own.
  target_compile_definitions(core_files_test PRIVATE KORVID_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
# The same source, built for runs of several processes started by the launcher.
korvid_add_launcher_test(core_files_parallel_test SOURCES tests/files_test.cpp DEPS korvid_core
                         DEFINES KORVID_FILES_PARALLEL=1 KORVID_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
korvid_add_test(core_trfrec_test SOURCES tests/trfrec_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_cpdiis_test SOURCES tests/cpdiis_test.cpp DEPS korvid_core LABELS unit)
korvid_add_test(core_scratch_dir_test SOURCES tests/scratch_dir_test.cpp DEPS korvid_core LABELS unit)
