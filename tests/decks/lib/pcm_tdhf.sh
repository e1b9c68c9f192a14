# The run and the comparison of the PCM TDHF deck checks. Sourced after lib/deck.sh; they set
# fail=1 on a failure.

# run NAME: NAME.inp on one process into NAME.out; a run that stops, does not converge or prints
# NaN is a failure.
run() {
  deck_run "$1" 1 "NOT CONVERGED\|NaN" "ERROR|NOT AVAILABLE|NOT CONVERGED" "did not run to its end"
}
same() {  # same A B TOL WHAT
  if [ -z "$1" ] || [ -z "$2" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$1" -v b="$2" -v t="$3" -v w="$4" 'BEGIN { d = a - b; if (d < 0) d = -d
    printf "%-70s %s %s diff %.1e\n", w, a, b, d; exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
