#!/usr/bin/env bash
# efp_cluster.sh ROOT BUILD: fragments alone (COORD=FRAGONLY). tests/decks/efp_cluster.py writes
# the decks (the seven electrostatic families, the same potential in a turned frame, the SCREEN1
# to SCREEN5 models, switching and cut-offs, the induced dipoles of polarisable fragments, the
# dispersion of dynamic polarisabilities, the fitted repulsion of two built-in waters, the pair
# terms of the same fragments beside a QM water, FRAGTYP=MP2 with its two polarisation passes and
# fitted C6/C8 dispersion) and recomputes their tables; the waters run
# again on 2 and 4 processes and must print the same table, the QM run on 2 the same energies.
# 131 turned waters (enough for the processes to take their fragments in runs handed out as they
# ask, the last run shorter) print the same table and induced dipole on 1, 2 and 4 processes; 20
# waters on 3 processes (blocks of six and seven, so a process has no fragment in some of the
# induced-dipole sweep's steps) the same as on one.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpcluster
fail=0
py="python3 $root/tests/decks/efp_cluster.py"
names=$($py decks) || exit 2
cp water2.inp water2_np2.inp
cp water2.inp water2_np4.inp
cp qm_pairs.inp qm_pairs_np2.inp
python3 "$root/bench/molecules/make_water_cluster.py" 131 >many.inp || exit 2
cp many.inp many_np2.inp
cp many.inp many_np4.inp
python3 "$root/bench/molecules/make_water_cluster.py" 20 >few.inp || exit 2
cp few.inp few_np3.inp
run() {
  local np=1
  case $1 in *_np2) np=2 ;; *_np3) np=3 ;; *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP|DIPIT" "did not run"
}
runs $names water2_np2 water2_np4 qm_pairs_np2 many many_np2 many_np4 few few_np3
[ $fail = 0 ] || exit 1
$py check . || fail=1
table() { sed -n '/FRAGMENT-FRAGMENT INTERACTION ENERGIES/,/FINAL EFP ENERGY/p' "$1"; }
for n in water2_np2 water2_np4 many_np2 many_np4 few_np3; do
  one=${n%_np*}
  if ! diff <(table $one.out) <(table $n.out) >/dev/null || [ -z "$(table $n.out)" ]; then
    echo "FAIL: $n prints another energy table than one process"
    diff <(table $one.out) <(table $n.out) | head -10
    fail=1
  else
    echo "ok   $n: the same energy table as one process"
  fi
done
dipole() { sed -n '/INDUCED DIPOLE/,/Z(IND)/p' "$1"; }
for n in many_np2 many_np4 few_np3; do
  one=${n%_np*}
  if ! diff <(dipole $one.out) <(dipole $n.out) >/dev/null || [ -z "$(dipole $n.out)" ]; then
    echo "FAIL: $n prints another induced dipole than one process"
    fail=1
  else
    echo "ok   $n: the same induced dipole as one process"
  fi
done
qm() { grep -E "^ +-- |FINAL RHF ENERGY IS" "$1"; }
if ! diff <(qm qm_pairs.out) <(qm qm_pairs_np2.out) >/dev/null || [ -z "$(qm qm_pairs_np2.out)" ]; then
  echo "FAIL: qm_pairs_np2 prints other energies than one process"
  diff <(qm qm_pairs.out) <(qm qm_pairs_np2.out) | head -10
  fail=1
else
  echo "ok   qm_pairs_np2: the same energies as one process"
fi
exit $fail
