#!/usr/bin/env bash
# grad_timlim_restart.sh ROOT BUILD CHECKER: runs the energy deck grad_benzene_energy, hands its
# dictionary file to grad_benzene_timlim (a stage-3 gradient restart whose time limit stops it
# inside the two-electron gradient), then the stopped run's dictionary file to
# grad_benzene_timlim_restart (IREST=4), and compares that gradient with the uninterrupted one
# (grad_benzene_timlim without its limit, from the energy run's dictionary file).
# Two chains, each deck of the second with $GUESS TOLZ=0.0 TOLE=0.0 added:
#   - default cleaning: every restart's saved-orbital guess zeroes coefficients below TOLZ and
#     equalises magnitudes within TOLE, so the restart's density differs from the stopped run's by
#     some 2e-9 and the gradient moves by up to 5e-9: within 1e-8;
#   - no cleaning: the saved orbitals come back unchanged and the restarted gradient equals the
#     uninterrupted one within 1e-10 (8e-12 seen).
# A quartet block left out or counted twice moves components by 1e-6 and more.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch grad-timlim
grad() { awk '/^ \$GRAD/ {on = 1; next} on && /^ \$END/ {on = 0} on && NF == 5 {print $3, $4, $5}' "$1"; }

# chain NAME TOL [GUESS-CARD]: the three runs and the uninterrupted one in $work/NAME.
chain() {
  local name=$1 tol=$2 card=${3:-} dir=$work/$1 rc=0 f
  mkdir -p "$dir/scr" "$dir/in"
  for f in grad_benzene_energy grad_benzene_timlim grad_benzene_timlim_restart; do
    if [ -n "$card" ]; then
      awk -v card="$card" '{print} /^ \$SCF / {print card}' "$decks/$f.inp" >"$dir/in/$f.inp"
    else
      cp "$decks/$f.inp" "$dir/in/$f.inp"
    fi
  done
  cd "$dir" || return 2
  export KORVID_SCRATCH=$dir/scr
  "$root/korvid-run" in/grad_benzene_energy.inp 1 >energy.txt 2>&1 ||
    { echo "$name: the energy run failed"; tail -30 energy.txt; return 1; }
  cp scr/grad_benzene_energy.F10 scr/grad_benzene_timlim.F10
  "$root/korvid-run" in/grad_benzene_timlim.inp 1 >first.txt 2>&1
  "$checker" "$decks/grad_benzene_timlim.expect" first.txt grad_benzene_timlim.dat $? ||
    { echo "$name: the stopped run"; tail -30 first.txt; return 1; }
  cp scr/grad_benzene_timlim.F10 scr/grad_benzene_timlim_restart.F10
  "$root/korvid-run" in/grad_benzene_timlim_restart.inp 1 >output.txt 2>stderr.txt
  local status=$?
  "$checker" "$decks/grad_benzene_timlim_restart.expect" output.txt grad_benzene_timlim_restart.dat "$status" || rc=1
  grep -v '\$SYSTEM' in/grad_benzene_timlim.inp >whole.inp
  cp scr/grad_benzene_energy.F10 scr/whole.F10
  "$root/korvid-run" whole.inp 1 >whole.txt 2>&1 || { echo "$name: the uninterrupted run failed"; rc=1; }
  if [ $rc -eq 0 ]; then
    if ! paste <(grad whole.dat) <(grad grad_benzene_timlim_restart.dat) |
         awk -v tol="$tol" '{n++; for (k = 1; k <= 3; k++) {d = $k - $(k + 3); if (d < 0) d = -d; if (d > tol) bad = 1}}
              END {exit bad || n != 12}'; then
      echo "$name: gradients differ by more than $tol:"; paste <(grad whole.dat) <(grad grad_benzene_timlim_restart.dat); rc=1
    fi
  fi
  [ $rc -ne 0 ] && { tail -40 output.txt; cat stderr.txt; }
  return $rc
}

rc=0
chain cleaned 1e-8 || rc=1
chain uncleaned 1e-10 ' $GUESS TOLZ=0.0 TOLE=0.0 $END' || rc=1
exit $rc
