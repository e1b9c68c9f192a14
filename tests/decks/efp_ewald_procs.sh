#!/usr/bin/env bash
# efp_ewald_procs.sh ROOT BUILD: the Ewald decks whose work is shared out (the reciprocal sums by
# fragment and point, the gradient by fragment, the induced-dipole sweep's lattice fields by
# vector and its dipoles by fragment) print the same listing of the placed potentials (its
# records made by every process for a share of the points), energy table, induced dipole and
# fragment gradients, digit for digit, on 1, 2 and 4 processes: the distorted rock-salt gradient,
# the gradient of the polarisable point off the hole (its torques are zeros whose signs follow
# the last bits of the dipoles), and eight H2ORHF waters in a box of 9 angstrom with LEVEL=3,
# EWLDPL and the surface term, with their gradient; the same box with KMAX=5.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpewaldprocs
fail=0
cp "$root/tests/decks/efp_ewald_grad.inp" grad.inp
cp "$root/tests/decks/efp_ewald_pol_grad.inp" pol.inp
{
  echo ' $CONTRL RUNTYP=GRADIENT COORD=FRAGONLY $END'
  echo ' $EWALD IFEWLD=.TRUE. LEVEL=3 KMAX=16 BETA=0.6 EWLDPL=.TRUE. TNFOIL=.FALSE. $END'
  sed -n '/^ \$EFRAG/,/^ \$END/p' "$root/examples/water_box_md.inp"
} >water.inp
sed 's/KMAX=16/KMAX=5/' water.inp >water5.inp
names=
for d in grad pol water water5; do
  for np in 2 4; do cp $d.inp ${d}_np$np.inp; done
  names="$names $d ${d}_np2 ${d}_np4"
done
run() {
  local np=1
  case $1 in *_np2) np=2 ;; *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names
[ $fail = 0 ] || exit 1
# The self and exclusion energies too, printed once whatever the process count.
table() {
  sed -n '/MULTIPOLE COORDINATES, ELECTRONIC/,/CPU TIME/p' "$1" | grep -v 'CPU TIME'
  sed -n '/INDUCED DIPOLE/,/FINAL EFP ENERGY/p; /FRAGMENT GRADIENT INFORMATION/,/TOTAL FORCE ON ALL/p' "$1"
  grep -E '^ E(SELF|EXCL)' "$1"
}
for d in grad pol water water5; do
  for np in 2 4; do
    if [ -z "$(table $d.out)" ] || ! diff <(table $d.out) <(table ${d}_np$np.out) >/dev/null; then
      echo "FAIL: $d on $np processes prints another table than on one"
      diff <(table $d.out) <(table ${d}_np$np.out) | head -10
      fail=1
    else
      echo "ok   $d on $np processes: the same table as on one"
    fi
  done
done
exit $fail
