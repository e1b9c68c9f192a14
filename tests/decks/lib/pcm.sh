# The run of the PCM deck checks. Sourced after lib/deck.sh; sets fail=1 on a failure.

# NAME.inp on NPROC processes (1) into NAME.out; a run that stops, does not converge or prints
# NaN is a failure.
run() {  # run NAME [NPROC]
  deck_run "$1" "${2:-1}" "UNCONVERGED\|NaN\|NOT CONVERGED" "ERROR|NOT AVAILABLE|UNCONVERGED|NOT CONVERGED" "did not run to convergence"
}
