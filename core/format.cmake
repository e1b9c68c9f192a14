list(APPEND CORE_SOURCES format.cpp format_parse.cpp format_read.cpp)
korvid_add_test(core_format_test
  SOURCES tests/format_test.cpp tests/format_fields_test.cpp tests/format_read_test.cpp
  DEPS korvid_core LABELS unit)
