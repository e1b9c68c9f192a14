#!/usr/bin/env bash
# ctest_costs.sh [LOG]: tests/ctest_costs.txt from the log of a whole ctest run (by default
# build/Testing/Temporary/LastTest.log), in the format of ctest's own cost file: every test of five
# seconds and more, longest first, each counted as one run. Make the run on two cores as CI does
# (`KORVID_END_PAUSE=0 OPENBLAS_NUM_THREADS=1 taskset -c 0,1 ctest -j 8` in a built tree), so that
# the times are those a two-core run sees, and write the output over tests/ctest_costs.txt.
set -euo pipefail
log=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/Testing/Temporary/LastTest.log}
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; next }
     /^Test time = / && name != "" { if ($4 + 0 >= 5) printf "%s 1 %.2f\n", name, $4; name = "" }' "$log" |
  sort -k3,3 -rn
echo ---
