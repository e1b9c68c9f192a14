#!/usr/bin/env bash
# cc_restart_process_counts.sh ROOT BUILD CHECKER: CCSD restarts (IREST=3) on 1, 2 and 3 processes
# from the restart file CCREST of converged runs on 1 and on 2. The orbitals of runs on different
# process counts differ in their arbitrary phases; a restart must start from the amplitudes it
# read, whatever count wrote them: its first iteration is at the converged correlation energy
# (1e-8), one process stops there, several take the one more iteration that a distributed restart
# always makes, and every restart ends at the energy of the run that wrote the file (1e-9).
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ccrestnp.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
# The reference: psi4 1.3.2 CCSD -76.205508617680 (cc_water_ccsd_pxj.expect says how it was run).
failed=0
declare -A ecorr etotal
for np in 1 2; do
  mkdir -p "w$np"
  KORVID_SCRATCH=$work/w$np/scr "$root/korvid-run" "$decks/cc_water_ccsd_pxj.inp" "$np" >"w$np/out" 2>&1
  status=$?
  {
    echo "status 0"
    echo "line      THE    CCSD     ITERATIONS HAVE CONVERGED"
    echo "value energy|COUPLED-CLUSTER ENERGY E(CCSD) =|-76.205508617680|1e-9"
  } >"w$np/expect"
  if ! "$checker" "w$np/expect" "w$np/out" "w$np/cc_water_ccsd_pxj.dat" "$status"; then
    echo "---- cc_water_ccsd_pxj on $np ----"; cat "w$np/out"; exit 1
  fi
  ecorr[$np]=$(awk '/^ *CCSD    CORRELATION ENERGY:/ {print $NF; exit}' "w$np/out")
  etotal[$np]=$(awk '/COUPLED-CLUSTER ENERGY E\(CCSD\) =/ {print $NF; exit}' "w$np/out")
  if [ ! -s "w$np/scr/cc_water_ccsd_pxj.F70" ] || [ -z "${ecorr[$np]}" ] || [ -z "${etotal[$np]}" ]; then
    echo "the run on $np processes left no restart file or no energy"; cat "w$np/out"; exit 1
  fi
done
# written on, read on, iterations of the restart
cases="1 1 1
1 2 2
1 3 2
2 1 1
2 2 2
2 3 2"
while read -r wrote np iters; do
  run=r$wrote$np
  mkdir -p "$run/scr"
  cp "w$wrote/scr/cc_water_ccsd_pxj.F70" "$run/scr/cc_water_ccsd_pxj_restart.F70"
  (cd "$run" && KORVID_SCRATCH=$work/$run/scr "$root/korvid-run" "$decks/cc_water_ccsd_pxj_restart.inp" "$np" \
    >out 2>&1)
  status=$?
  last=$((3 + iters))
  {
    echo "status 0"
    echo "line  RESTARTING USING PREVIOUS AMPLITUDES READ FROM A DISK FILE."
    echo "value energy|ITER:  4   CCSD    CORR. ENERGY:|${ecorr[$wrote]}|1e-8"
    echo "prefix  ITER:  $last   CCSD    CORR. ENERGY:"
    echo "line      THE    CCSD     ITERATIONS HAVE CONVERGED"
    echo "count $iters  ITER:"
    echo "value energy|COUPLED-CLUSTER ENERGY E(CCSD) =|${etotal[$wrote]}|1e-9"
    echo "value energy|COUPLED-CLUSTER ENERGY E(CCSD) =|-76.205508617680|1e-9"
  } >"$run/expect"
  if ! "$checker" "$run/expect" "$run/out" "$run/cc_water_ccsd_pxj_restart.dat" "$status"; then
    echo "---- restart on $np processes from the file of $wrote ----"; cat "$run/out"; failed=1
  fi
done <<<"$cases"
exit $failed
