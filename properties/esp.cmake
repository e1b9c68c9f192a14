list(APPEND PROPERTIES_SOURCES elpot.cpp pdc.cpp)
if(KORVID_TESTS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVID_ESP_LIBINT2 REQUIRED IMPORTED_TARGET libint2)
  korvid_add_test(properties_esp_test SOURCES tests/esp_test.cpp DEPS korvid_properties PkgConfig::KORVID_ESP_LIBINT2
                  LABELS unit)
  target_compile_options(properties_esp_test PRIVATE -Wno-stringop-overread)
endif()
