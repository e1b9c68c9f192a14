#!/usr/bin/env bash
# mp2pxj_zapt_finite_field.sh ROOT BUILD: the ZAPT2 relaxed dipole of triplet NF (C2v, the singly
# occupied orbitals of two irreducible representations) against the field derivative of the ZAPT2
# energy: energies of mp2pxj_nf_zapt in fields of +-1e-3 and +-2e-3 a.u. along z (five-point
# difference, -dE/dF in Debye) and the punched MP2 dipole of mp2pxj_nf_zapt_prp on two processes
# must agree within 2e-6 Debye (the punch holds six decimals).
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch zaptff
for f in 0.001 -0.001 0.002 -0.002; do
  sed -e "s/^ \$MP2 CODE=PXJ \$END/ \$MP2 CODE=PXJ \$END\n \$EFIELD EVEC(1)=0.0,0.0,$f \$END/" \
    "$decks/mp2pxj_nf_zapt.inp" >"field$f.inp"
  grep -q EFIELD "field$f.inp" || { echo "field card not placed"; exit 1; }
  "$root/korvid-run" "field$f.inp" 1 >"field$f.txt" 2>&1 || { echo "field $f failed"; cat "field$f.txt"; exit 1; }
done
"$root/korvid-run" "$decks/mp2pxj_nf_zapt_prp.inp" 2 >prp.txt 2>&1 || { echo "relaxed density run failed"; cat prp.txt; exit 1; }
energy() { awk '/ E\(MP2\)=/ { e = $2 } END { print e }' "field$1.txt"; }
ep1=$(energy 0.001) em1=$(energy -0.001) ep2=$(energy 0.002) em2=$(energy -0.002)
dz=$(awk '/^ DIPOLE/ { d = $4 } END { print d }' mp2pxj_nf_zapt_prp.dat)
[ -n "$ep1" ] && [ -n "$em1" ] && [ -n "$ep2" ] && [ -n "$em2" ] && [ -n "$dz" ] || { echo "missing energies or dipole"; exit 1; }
awk -v ep1="$ep1" -v em1="$em1" -v ep2="$ep2" -v em2="$em2" -v dz="$dz" 'BEGIN {
  fd = -(8 * (ep1 - em1) - (ep2 - em2)) / (12 * 1e-3) * 2.541766
  printf "E(+-F)=%s %s E(+-2F)=%s %s difference dipole %.7f D, relaxed density %s D\n", ep1, em1, ep2, em2, fd, dz
  d = fd - dz; if (d < 0) d = -d
  exit (d <= 2e-6 ? 0 : 1)
}'
