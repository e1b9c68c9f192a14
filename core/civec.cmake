# CI vector print and state-symmetry pieces; symmetry species of rotations and translations.
list(APPEND CORE_SOURCES civec.cpp lrirrep.cpp)

# The species test sets groups up through the input area's point-group readers.
korvid_add_test(core_civec_test SOURCES tests/civec_test.cpp DEPS korvid_input LABELS unit)
