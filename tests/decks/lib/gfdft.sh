# The runs and comparisons of the grid-free DFT deck scripts: the output of NAME.inp is NAME.txt.
# Sourced after lib/deck.sh; run and same set fail=1 on a failure.

run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.txt" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || ! grep -Eq "(DENSITY|ENERGY|DIIS) CONVERGED" "$1.txt"; then
    echo "FAIL: $1 did not converge (status $rc)"
    grep -E "ERROR|NOT AVAILABLE|UNCONVERGED" "$1.txt" | head -3
    fail=1
  fi
}
converged() {  # converged NAME [NPROC]: runs it, true when the SCF converged
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.txt" 2>&1 && grep -Eq "(DENSITY|ENERGY|DIIS) CONVERGED" "$1.txt"
}
energy() { awk '/FINAL .* ENERGY IS/ { print $5 }' "$1.txt"; }
same() {  # same A B TOL WHAT
  local a b
  a=$(energy "$1") b=$(energy "$2")
  if [ -z "$a" ] || [ -z "$b" ]; then echo "FAIL: $4: missing energy"; fail=1; return; fi
  awk -v a="$a" -v b="$b" -v t="$3" -v w="$4" 'BEGIN {
    d = a - b; if (d < 0) d = -d
    printf "%-48s %s %s diff %.1e\n", w, a, b, d
    exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
