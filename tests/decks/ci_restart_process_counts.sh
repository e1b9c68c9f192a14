#!/usr/bin/env bash
# ci_restart_process_counts.sh ROOT BUILD CHECKER: a CI run again in the kept scratch directory of
# an earlier one starts its iterations from the earlier run's vectors (CIVECTR), for the
# determinant, ORMAS and GUGA programs, on 1, 2 and 3 processes from the files of runs on 1 and 2.
# The orbitals of runs on different process counts (or with the dynamic load balance, of any two
# runs) differ in their arbitrary phases, which the CI vectors follow; each process keeps a copy
# of CIVECTR, which a run on fewer processes never wrote. Every restart must take the iterations
# that the restart of a one-process run on one process takes, and end at the energy: the full CI
# of the 8 valence electrons in the 8 orbitals above the oxygen 1s of ci_restart_water.inp,
# -76.024498355000 (psi4 1.3.2 detci, as det_water_c2v.expect says; its C2v run has the same
# ground state), within 1e-9.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch cirestnp
fail=0
# deck KIND: ci_restart_water.inp with the CI cards of KIND.
deck() {
  case $1 in
    zedet) cat "$decks/ci_restart_water.inp" ;;
    ormas) sed -e 's/CITYP=ZEDET/CITYP=ORMAS/' \
             -e 's/^ \$CIDET .*/&\n $ORMAS NSPACE=1 MSTART(1)=2 MINE(1)=8 MAXE(1)=8 $END/' "$decks/ci_restart_water.inp" ;;
    guga) sed -e 's/CITYP=ZEDET/CITYP=GUGA/' \
            -e 's/^ \$CIDET .*/ $CIDRT GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=4 NVAL=4 $END\n $GUGDIA CVGTOL=1.0E-7 $END/' \
            "$decks/ci_restart_water.inp" ;;
  esac
}
# iterations KIND FILE: the Davidson iterations the run printed.
iterations() {
  case $1 in
    guga) awk '/ITER. NO.JUST IMPROVED/ {on = 1; next} on && NF == 0 {exit} on && $1 + 0 > 0 {n++} END {print n + 0}' "$2" ;;
    *) awk '/CONVERGED STATE    1 ENERGY=/ {print $(NF - 1); exit}' "$2" ;;
  esac
}
energy() {
  case $1 in
    guga) echo "value energy|STATE #    1  ENERGY =|-76.024498355000|1e-9" ;;
    *) echo "value energy|STATE   1  ENERGY=|-76.024498355000|1e-9" ;;
  esac
}
for kind in zedet ormas guga; do
  for np in 1 2; do
    mkdir -p "$kind/w$np/scr"
    deck "$kind" >"$kind/w$np/ci.inp"
    (cd "$kind/w$np" && KORVID_SCRATCH=$PWD/scr "$root/korvid-run" ci.inp "$np" >out 2>&1)
    status=$?
    { echo "status 0"; energy "$kind"; } >"$kind/w$np/expect"
    if ! "$checker" "$kind/w$np/expect" "$kind/w$np/out" "$kind/w$np/ci.dat" "$status"; then
      echo "---- $kind on $np processes ----"; cat "$kind/w$np/out"; fail=1; continue 2
    fi
  done
  fresh=$(iterations "$kind" "$kind/w1/out")
  # written on, read on; the first case sets the count the others must take
  want=
  while read -r wrote np; do
    run=$kind/r$wrote$np
    cp -r "$kind/w$wrote" "$run"
    (cd "$run" && KORVID_SCRATCH=$PWD/scr "$root/korvid-run" ci.inp "$np" >out 2>&1)
    status=$?
    { echo "status 0"; energy "$kind"; } >"$run/expect"
    if ! "$checker" "$run/expect" "$run/out" "$run/ci.dat" "$status"; then
      echo "---- $kind: restart on $np processes from the file of $wrote ----"; cat "$run/out"; fail=1; continue
    fi
    got=$(iterations "$kind" "$run/out")
    want=${want:-$got}
    if [ -z "$got" ] || [ "$got" != "$want" ] || [ "$got" -ge "$fresh" ]; then
      echo "FAIL: $kind: the restart on $np processes from the file of $wrote takes ${got:-no} iterations;" \
        "one process from one takes $want, a fresh run $fresh"
      fail=1
    fi
  done <<'CASES'
1 1
1 2
1 3
2 1
2 2
2 3
CASES
done
exit $fail
