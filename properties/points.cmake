list(APPEND PROPERTIES_SOURCES propin.cpp elprop.cpp)
korvid_add_test(properties_points_input_test SOURCES tests/points_input_test.cpp DEPS korvid_properties LABELS unit)
