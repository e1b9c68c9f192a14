#!/usr/bin/env bash
# Configures (first time) and builds korvid into build/; ninja rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVID_BUILD:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
jobs=$(nproc 2>/dev/null || echo 2)
# The largest translation units (tests that include libint2 and Eigen) take about 2.5 GB of compiler
# memory each: no more compilers than the available memory holds, so a machine with many cores and
# little memory does not lose compilers to the out-of-memory killer.
avail=$(awk '/^MemAvailable:/ {print int($2 / 2500000)}' /proc/meminfo 2>/dev/null || echo 0)
[ "${avail:-0}" -ge 1 ] && [ "$avail" -lt "$jobs" ] && jobs=$avail
cmake --build "$build" -j "$jobs" "$@" >&2
