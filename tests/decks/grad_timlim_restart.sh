#!/usr/bin/env bash
# grad_timlim_restart.sh ROOT BUILD CHECKER: runs the energy deck grad_benzene_energy, hands its
# dictionary file to grad_benzene_timlim (a stage-3 gradient restart whose time limit stops it
# inside the two-electron gradient), then the stopped run's dictionary file to
# grad_benzene_timlim_restart (IREST=4), and compares that gradient with the uninterrupted one
# (grad_benzene_timlim without its limit, from the energy run's dictionary file) within 1e-8:
# every restart re-orthonormalises the saved orbitals, and the two restarts in a row move some
# components by up to 5e-9 against the single one; a quartet block left out moves them by 1e-6
# and more.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-grad-timlim.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr
mkdir -p scr
"$root/korvid-run" "$decks/grad_benzene_energy.inp" 1 >energy.txt 2>&1 || { echo "the energy run failed"; tail -30 energy.txt; exit 1; }
cp scr/grad_benzene_energy.F10 scr/grad_benzene_timlim.F10
"$root/korvid-run" "$decks/grad_benzene_timlim.inp" 1 >first.txt 2>&1
"$checker" "$decks/grad_benzene_timlim.expect" first.txt grad_benzene_timlim.dat $? || { tail -30 first.txt; exit 1; }
cp scr/grad_benzene_timlim.F10 scr/grad_benzene_timlim_restart.F10
"$root/korvid-run" "$decks/grad_benzene_timlim_restart.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/grad_benzene_timlim_restart.expect" output.txt grad_benzene_timlim_restart.dat "$status"
rc=$?
grep -v '\$SYSTEM' "$decks/grad_benzene_timlim.inp" >whole.inp
cp scr/grad_benzene_energy.F10 scr/whole.F10
"$root/korvid-run" whole.inp 1 >whole.txt 2>&1 || { echo "the uninterrupted run failed"; rc=1; }
if [ $rc -eq 0 ]; then
  grad() { awk '/^ \$GRAD/ {on = 1; next} on && /^ \$END/ {on = 0} on && NF == 5 {print $3, $4, $5}' "$1"; }
  if ! paste <(grad whole.dat) <(grad grad_benzene_timlim_restart.dat) |
       awk '{n++; for (k = 1; k <= 3; k++) {d = $k - $(k + 3); if (d < 0) d = -d; if (d > 1e-8) bad = 1}}
            END {exit bad || n != 12}'; then
    echo "gradients differ:"; paste <(grad whole.dat) <(grad grad_benzene_timlim_restart.dat); rc=1
  fi
fi
[ $rc -ne 0 ] && { tail -40 output.txt; cat stderr.txt; }
exit $rc
