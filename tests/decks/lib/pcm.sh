# The run of the PCM deck checks. Sourced after lib/deck.sh; sets fail=1 on a failure.

# NAME.inp on NPROC processes (1) into NAME.out; a run that stops, does not converge or prints
# NaN is a failure.
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -q "UNCONVERGED\|NaN\|NOT CONVERGED" "$1.out"; then
    echo "FAIL: $1 did not run to convergence (status $rc)"
    grep -E "ERROR|NOT AVAILABLE|UNCONVERGED|NOT CONVERGED" "$1.out" | head -3
    fail=1
  fi
}
