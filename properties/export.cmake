# Files for outside programs written at the end of a run.
list(APPEND PROPERTIES_SOURCES aimpac.cpp friend.cpp plovak.cpp mirven.cpp rpac.cpp)
korvid_add_test(properties_export_test SOURCES tests/export_test.cpp DEPS korvid_properties LABELS unit)
