# The run and the comparison of the PCM TDHF deck checks. Sourced after lib/deck.sh; they set
# fail=1 on a failure.

# run NAME: NAME.inp on one process into NAME.out; a run that stops, does not converge or prints
# NaN is a failure.
run() {
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -q "NOT CONVERGED\|NaN" "$1.out"; then
    echo "FAIL: $1 did not run to its end (status $rc)"
    grep -E "ERROR|NOT AVAILABLE|NOT CONVERGED" "$1.out" | head -3
    fail=1
  fi
}
same() {  # same A B TOL WHAT
  if [ -z "$1" ] || [ -z "$2" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$1" -v b="$2" -v t="$3" -v w="$4" 'BEGIN { d = a - b; if (d < 0) d = -d
    printf "%-70s %s %s diff %.1e\n", w, a, b, d; exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
