# Boys-function tables and the rotated-axis engine for s, p and L quartets.
target_sources(korvid_integrals PRIVATE boys.cpp genr70.cpp)
add_executable(ericgen gen/ericgen.cpp)
target_link_libraries(ericgen PRIVATE korvid_integrals)

if(KORVID_TESTS AND LIBINT2_FOUND)
  korvid_add_test(integrals_genr70_test SOURCES tests/genr70_test.cpp
                  DEPS korvid_integrals PkgConfig::LIBINT2 LABELS unit)
  target_compile_options(integrals_genr70_test PRIVATE -Wno-stringop-overread)
  target_compile_definitions(integrals_genr70_test PRIVATE
                             KORVID_ERICFMT_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/ericfmt.dat")
endif()
