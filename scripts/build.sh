#!/usr/bin/env bash
# build.sh [--no-tests] [cmake --build arguments]: configures build/ (first time) and builds it;
# ninja rebuilds only what changed. --no-tests configures a fresh build without the tests, which
# then needs none of the test-only packages; without it a build configured that way gets its
# tests switched on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVID_BUILD:-$root/build}
tests=ON
if [ "${1:-}" = --no-tests ]; then
  tests=OFF
  shift
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVID_TESTS=$tests >&2
elif [ $tests = ON ] && grep -q '^KORVID_TESTS:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -DKORVID_TESTS=ON >&2
fi
jobs=$(nproc 2>/dev/null || echo 2)
# The largest translation units (tests that include libint2 and Eigen) take about 2.5 GB of compiler
# memory each: no more compilers than the available memory holds, so a machine with many cores and
# little memory does not lose compilers to the out-of-memory killer.
avail=$(awk '/^MemAvailable:/ {print int($2 / 2500000)}' /proc/meminfo 2>/dev/null || echo 0)
[ "${avail:-0}" -ge 1 ] && [ "$avail" -lt "$jobs" ] && jobs=$avail
cmake --build "$build" -j "$jobs" "$@" >&2
