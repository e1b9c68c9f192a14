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
# One QM water among 120 H2ORHF waters (the fragments of fmo_efp_many_waters.inp, NOPOL NOEXREP)
# gives the same gradient on 4 processes as on 1 (1e-8): the fragments' runs share the task counter
# with the gradient integrals after them (once left advanced: the 2e gradient came out empty).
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
{ printf ' $CONTRL RUNTYP=GRADIENT UNITS=BOHR $END\n $SCF CONV=1.0E-09 $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
  printf ' $DATA\nwater\nC1\nO 8 0.0 0.0 0.0\nH 1 1.43 1.107 0.0\nH 1 -1.43 1.107 0.0\n $END\n'
  sed -n '/^ \$EFRAG/,$p' "$root/tests/decks/fmo_efp_many_waters.inp" | sed 's/^COORD=CART$/COORD=CART NOPOL NOEXREP/'
} >qm_grad.inp
cp qm_grad.inp qm_grad_np4.inp
python3 "$root/bench/molecules/make_water_cluster.py" 20 >few.inp || exit 2
cp few.inp few_np3.inp
run() {
  local np=1
  case $1 in *_np2) np=2 ;; *_np3) np=3 ;; *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP|DIPIT" "did not run"
}
runs $names water2_np2 water2_np4 qm_pairs_np2 many many_np2 many_np4 qm_grad qm_grad_np4 few few_np3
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
grad() { sed -n '/^ *GRADIENT OF THE ENERGY *$/,/MAXIMUM GRADIENT/p' "$1" | awk 'NF == 5 && $1 ~ /^[0-9]+$/ { print $3, $4, $5 }'; }
if [ "$(grad qm_grad.out | wc -l)" != 3 ] || [ "$(grad qm_grad_np4.out | wc -l)" != 3 ] ||
   ! paste <(grad qm_grad.out) <(grad qm_grad_np4.out) |
     awk '{ for (k = 1; k <= 3; ++k) { d = $k - $(k + 3); if (d < 0) d = -d; if (d > 1e-8) bad = 1 } } END { exit bad }'; then
  echo "FAIL: qm_grad_np4 prints another gradient than one process"
  paste <(grad qm_grad.out) <(grad qm_grad_np4.out) | head -3
  fail=1
else
  echo "ok   qm_grad_np4: the same gradient among 120 fragments as one process"
fi
exit $fail
