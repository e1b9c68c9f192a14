list(APPEND PROPERTIES_SOURCES elpot.cpp pdc.cpp)
if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(properties_esp_test SOURCES tests/esp_test.cpp DEPS korvid_properties korvid_libint_ref
                  LABELS unit)
  target_compile_options(properties_esp_test PRIVATE -Wno-stringop-overread)
endif()
