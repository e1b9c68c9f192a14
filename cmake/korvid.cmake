# korvid_add_area(name SOURCES ... DEPS ...): one static library per area, korvid_<name>.
set(KORVID_AREA_TARGETS "" CACHE INTERNAL "")
set(KORVID_AREA_PCH_HEADERS
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <initializer_list> <span>
  <string> <string_view> <variant> <vector> "${PROJECT_SOURCE_DIR}/core/format.h")

# korvid_area_pch(): the object library that makes the area libraries' precompiled header, with
# their flags (a header made with other flags would be passed over).
function(korvid_area_pch)
  if(TARGET korvid_area_pch)
    return()
  endif()
  add_library(korvid_area_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/area_pch.cpp)
  target_include_directories(korvid_area_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(korvid_area_pch PRIVATE ${KORVID_AREA_PCH_HEADERS})
endfunction()

function(korvid_add_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(korvid_${name} STATIC ${A_SOURCES})
  target_include_directories(korvid_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(korvid_${name} PUBLIC ${A_DEPS})
  # The headers that nearly every file of an area includes, parsed once per area from a
  # precompiled header: the standard ones took about 0.9 s of a typical 1.5-s file, and the
  # formatted writer's (its argument variant) another 0.45 s in three files of four. The set
  # declares no std::apply, std::invoke or the like, whose names an unqualified call of the area's
  # own functions could meet through argument-dependent lookup.
  # Every area is built with the same flags, so the header is made once (korvid_area_pch) and
  # all 31 libraries read it; the fuzzing build gives the readers' library its own options and
  # so keeps a header per library.
  if(KORVID_FUZZ)
    target_precompile_headers(korvid_${name} PRIVATE ${KORVID_AREA_PCH_HEADERS})
  else()
    korvid_area_pch()
    target_precompile_headers(korvid_${name} REUSE_FROM korvid_area_pch)
  endif()
  set(KORVID_AREA_TARGETS ${KORVID_AREA_TARGETS} korvid_${name} CACHE INTERNAL "")
endfunction()

# korvid_test_pch(): the object library whose precompiled header every test program reuses: made
# once, with the test programs' flags (a header made with other flags would be passed over).
function(korvid_test_pch)
  if(TARGET korvid_test_pch)
    return()
  endif()
  add_library(korvid_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(korvid_test_pch PRIVATE GTest::gtest)
  target_include_directories(korvid_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(korvid_test_pch PRIVATE -O1)
  # With the formatted writer's header, which most test files reach through the area headers.
  target_precompile_headers(korvid_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <cmath> <cstdio> <cstdlib> <cstring> <fstream> <functional>
    <map> <memory> <numeric> <sstream> <string> <string_view> <utility> <vector>
    "${PROJECT_SOURCE_DIR}/core/format.h")
endfunction()

# korvid_test_support(): the library of test helpers that are compiled once rather than in every
# test file that uses them (the scratch folders of core/tests/scratch_dir.h, whose implementation
# needs <filesystem>). The test programs, the programs they start and the benchmarks link it.
function(korvid_test_support)
  if(TARGET korvid_test_support)
    return()
  endif()
  add_library(korvid_test_support STATIC ${PROJECT_SOURCE_DIR}/core/tests/scratch_dir.cpp)
  target_include_directories(korvid_test_support PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# korvid_add_test(name SOURCES ... DEPS ... LABELS ...): one GoogleTest executable registered with CTest.
function(korvid_add_test name)
  if(NOT KORVID_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  korvid_test_support()
  target_link_libraries(${name} PRIVATE ${T_DEPS} korvid_test_support GTest::gtest GTest::gtest_main)
  # Test code is mostly checks around calls into the optimised libraries: -O1 builds it in a
  # third less time.
  target_compile_options(${name} PRIVATE -O1)
  # Some 440 test programs are linked in a full build: the gold linker does each in under a third
  # of the CPU time of the default one (0.10 s against 0.36 s for a typical test), and it resolves
  # the area libraries in the same order (LLVM's linker, faster still, takes an inline function's
  # definition from the first library that holds one, and so pulls in objects whose own
  # dependencies the test does not link).
  if(KORVID_GOLD)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  # GoogleTest's headers and the standard library are parsed once for every test program (about
  # 1.5 s of a 2.5-s test file), from the precompiled header of korvid_test_pch.
  korvid_test_pch()
  target_precompile_headers(${name} REUSE_FROM korvid_test_pch)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(cost 0)
  set(slots 1)
  if(long IN_LIST T_LABELS)
    set(cost ${KORVID_LONG_COST})
    set(slots 2)
  endif()
  # Every integral run loads the Boys-function tables; tests find them where the run script does.
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" COST ${cost} PROCESSORS ${slots}
                       ENVIRONMENT "ERICFMT=${PROJECT_SOURCE_DIR}/integrals/data/ericfmt.dat" DISCOVERY_TIMEOUT 60)
endfunction()

# korvid_add_launcher_test(name SOURCES ... DEPS ... [PROG MACRO prog source... [LIBS ...] [OPTIONS ...]]
#                          [RUNS MACRO target ...] [DEFINES ...]): a GoogleTest executable, label
# parallel, that starts programs on several processes through pxjkick. PROG builds the program the
# test starts from its sources (linked with LIBS, compiled with OPTIONS); RUNS names programs made
# elsewhere (korvid, another test's program). The test is compiled with PXJKICK_PATH set to the
# launcher's path, each MACRO to its program's path, and DEFINES; it depends on the launcher and the
# programs, so that they are built first. Without the tests or the launcher nothing is made.
function(korvid_add_launcher_test name)
  if(NOT KORVID_TESTS OR NOT TARGET pxjkick)
    return()
  endif()
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PROG;LIBS;OPTIONS;RUNS;DEFINES" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvid_add_launcher_test(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  set(runs ${L_RUNS})
  if(L_PROG)
    list(POP_FRONT L_PROG macro prog)
    add_executable(${prog} ${L_PROG})
    korvid_test_support()
    target_link_libraries(${prog} PRIVATE ${L_LIBS} korvid_test_support)
    if(L_OPTIONS)
      target_compile_options(${prog} PRIVATE ${L_OPTIONS})
    endif()
    list(PREPEND runs ${macro} ${prog})
  endif()
  korvid_add_test(${name} SOURCES ${L_SOURCES} DEPS ${L_DEPS} LABELS parallel)
  set(targets pxjkick)
  set(defines "PXJKICK_PATH=\"$<TARGET_FILE:pxjkick>\"")
  list(LENGTH runs n)
  while(n GREATER 1)
    list(POP_FRONT runs macro target)
    list(APPEND targets ${target})
    list(APPEND defines "${macro}=\"$<TARGET_FILE:${target}>\"")
    math(EXPR n "${n} - 2")
  endwhile()
  if(n EQUAL 1)
    message(FATAL_ERROR "korvid_add_launcher_test(${name}): RUNS takes pairs of a macro and a target")
  endif()
  add_dependencies(${name} ${targets})
  target_compile_definitions(${name} PRIVATE ${defines} ${L_DEFINES})
endfunction()

# korvid_add_deck(deck [NP n] [TIMEOUT seconds]): the launcher test of tests/decks/<deck>.inp.
# tests/decks/run-deck.sh runs the deck through korvid-run with this build's binaries and checks
# the run against <deck>.expect with deckcheck (<deck>.npN.expect on N processes where that file
# exists). Without NP the test is deck_<deck> on one process, label deck; with NP it is
# deck_<deck>_np<n>, labels deck and parallel. TIMEOUT defaults to 300 seconds. The test belongs
# to the folder that calls this (ctest runs it there).
function(korvid_add_deck deck)
  set(decks ${PROJECT_SOURCE_DIR}/tests/decks)
  if(NOT KORVID_TESTS OR NOT EXISTS ${decks}/run-deck.sh)
    return()
  endif()
  cmake_parse_arguments(D "" "NP;TIMEOUT" "" ${ARGN})
  if(D_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvid_add_deck(${deck}): unknown arguments ${D_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 300)
  endif()
  if(D_NP)
    set(name deck_${deck}_np${D_NP})
    set(labels "deck;parallel")
  else()
    set(name deck_${deck})
    set(labels deck)
  endif()
  add_test(NAME ${name}
           COMMAND ${decks}/run-deck.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} $<TARGET_FILE:deckcheck>
                   ${decks}/${deck} ${D_NP})
  # A deck not yet in tests/ctest_costs.txt (one added since the file was made) starts after the
  # decks the file names but before the GoogleTest cases, most of which take well under a second,
  # rather than last of all, where a heavy new deck would leave a two-core run waiting on it.
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${D_TIMEOUT} COST 5)
endfunction()

# The long tier. A test that takes more than about a minute on one idle core (a whole
# finite-difference sweep, a table regenerated by quadrature) is marked long: it gets the label
# `long`, so that `./run-tests -LE long` leaves it out of a quick run while CI and a plain
# ./run-tests run everything, and a high COST, so that ctest starts it before the short tests
# (on a fresh clone ctest has no timings yet and would start it in declaration order, and a
# two-core run would end waiting on it alone). It also counts as two of ctest's slots
# (PROCESSORS 2), so that the long tests, started together, do not share the cores so thinly
# that one of them runs into its timeout.
#   korvid_long_test(test ...)          after add_test, in the folder that added the tests
#   LABELS "unit;long"                  in korvid_add_test, for a GoogleTest executable
#   list(APPEND KORVID_LONG_DECKS name) in a deck list file, for a deck of KORVID_DECKS (every
#                                       process count of it)
set(KORVID_LONG_COST 1000)
function(korvid_long_test)
  foreach(t IN LISTS ARGN)
    get_test_property(${t} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    list(APPEND labels long)
    list(REMOVE_DUPLICATES labels)
    set_tests_properties(${t} PROPERTIES LABELS "${labels}" COST ${KORVID_LONG_COST} PROCESSORS 2)
  endforeach()
endfunction()
include(GoogleTest)

# korvid_missing_test_dependency(what package): a test dependency that configure did not find
# becomes a test that fails and names it, so a suite never passes with comparisons left out. Areas
# may call it for the same dependency; the failing test is registered once.
function(korvid_missing_test_dependency what package)
  if(NOT KORVID_TESTS)
    return()
  endif()
  get_property(missing GLOBAL PROPERTY KORVID_MISSING_TEST_DEPENDENCIES)
  if(what IN_LIST missing)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVID_MISSING_TEST_DEPENDENCIES ${what})
  message(WARNING "${what} not found: the test missing_${what} will fail until ${package} is installed")
  add_test(NAME missing_${what}
           COMMAND sh -c "echo 'korvid: the tests need ${what} (Debian package ${package}); ./run-tests installs it' >&2; exit 1")
  set_tests_properties(missing_${what} PROPERTIES LABELS unit)
endfunction()

# korvid_find_test_dependencies(): what only the tests use, looked for once for every area. korvid
# itself needs none of it, so each is optional here: a test build without one gets the failing
# test of korvid_missing_test_dependency, and the areas build their comparisons only when
# LIBINT2_FOUND (target PkgConfig::LIBINT2, with Eigen through libint2's flags), LIBXC_FOUND
# (LIBXC_LIBRARY, LIBXC_INCLUDE), Python3_FOUND, KORVID_MPMATH_FOUND, KORVID_STRACE_FOUND and
# KORVID_PUBLISHED_DATA (the published basis sets and Lebedev rules) say so.
macro(korvid_find_test_dependencies)
  # The linker of the test programs (korvid_add_test): gold, where the compiler can use it.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold KORVID_GOLD)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LIBINT2 QUIET IMPORTED_TARGET GLOBAL libint2)
  else()
    set(LIBINT2_FOUND FALSE)
  endif()
  if(NOT LIBINT2_FOUND)
    korvid_missing_test_dependency(libint2 "libint2-dev with pkgconf")
  endif()
  find_library(LIBXC_LIBRARY xc)
  find_path(LIBXC_INCLUDE xc.h)
  if(LIBXC_LIBRARY AND LIBXC_INCLUDE)
    set(LIBXC_FOUND TRUE)
  else()
    set(LIBXC_FOUND FALSE)
    korvid_missing_test_dependency(libxc libxc-dev)
  endif()
  find_package(Python3 COMPONENTS Interpreter)
  set(KORVID_MPMATH_FOUND FALSE)
  if(Python3_FOUND)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import mpmath" RESULT_VARIABLE korvid_mpmath_status
                    OUTPUT_QUIET ERROR_QUIET)
    if(korvid_mpmath_status EQUAL 0)
      set(KORVID_MPMATH_FOUND TRUE)
    else()
      korvid_missing_test_dependency(mpmath python3-mpmath)
    endif()
  else()
    korvid_missing_test_dependency(python3 python3)
  endif()
  find_program(KORVID_STRACE strace)
  if(KORVID_STRACE)
    set(KORVID_STRACE_FOUND TRUE)
  else()
    set(KORVID_STRACE_FOUND FALSE)
    korvid_missing_test_dependency(strace strace)
  endif()
  foreach(korvid_pkg_file /usr/share/nwchem/libraries/3-21g /usr/share/psi4/basis/psi3-tz2pf.gbs)
    if(NOT EXISTS ${korvid_pkg_file})
      string(REGEX REPLACE "^/usr/share/([a-z0-9]+)/.*" "\\1-data" korvid_pkg ${korvid_pkg_file})
      korvid_missing_test_dependency(${korvid_pkg} ${korvid_pkg})
    endif()
  endforeach()
  # The published basis sets and Lebedev rules live beside the tree (../shared/data), or beside the
  # folder of worktrees that share one repository.
  if(NOT KORVID_PUBLISHED_DATA)
    foreach(korvid_dir ${PROJECT_SOURCE_DIR}/../shared/data ${PROJECT_SOURCE_DIR}/../../shared/data)
      if(NOT KORVID_PUBLISHED_DATA AND EXISTS ${korvid_dir}/basis/cc-pVDZ.json)
        get_filename_component(korvid_dir ${korvid_dir} REALPATH)
        set(KORVID_PUBLISHED_DATA ${korvid_dir} CACHE PATH "Folder of the published basis sets and Lebedev rules")
      endif()
    endforeach()
  endif()
  if(NOT KORVID_PUBLISHED_DATA OR NOT EXISTS ${KORVID_PUBLISHED_DATA}/basis/cc-pVDZ.json)
    message(WARNING "published data sets not found: the test missing_published_data fails until "
                    "-DKORVID_PUBLISHED_DATA names the folder holding basis/ and lebedev/")
    add_test(NAME missing_published_data
             COMMAND sh -c "echo 'korvid: the tests need the published basis sets and Lebedev rules (../shared/data beside the tree, or -DKORVID_PUBLISHED_DATA=DIR)' >&2; exit 1")
    set_tests_properties(missing_published_data PROPERTIES LABELS unit)
    set(KORVID_PUBLISHED_DATA ${PROJECT_SOURCE_DIR}/../shared/data)
  endif()
endmacro()
