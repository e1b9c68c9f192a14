#!/bin/bash
# Times RUNTYP=MOROKUMA (with BSSE) for the water dimer and the HF trimer in 6-31G(d) against one
# ordinary RHF of the same complex, and prints the ratio beside the number of stages (the target:
# the whole run under 1.5 x stages x the RHF time). Run from the tree: bench/morokuma.sh
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
cd "$work"
for deck in water2_n31gd hf3_n31gd; do
  cp "$here/bench/morokuma/$deck.inp" moro.inp
  sed 's/RUNTYP=MOROKUMA/RUNTYP=ENERGY/; /MOROKM/d' moro.inp > rhf.inp
  t0=$(date +%s.%N); "$here/korvid-run" moro.inp > moro.log 2>&1; t1=$(date +%s.%N)
  "$here/korvid-run" rhf.inp > rhf.log 2>&1; t2=$(date +%s.%N)
  stages=$(grep -c 'FINAL RHF ENERGY IS' moro.log)
  python3 -c "m=$t1-$t0; r=$t2-$t1; print('%-14s stages %3d  morokuma %.2f s  rhf %.2f s  ratio %.1f  target %.1f' % ('$deck', $stages, m, r, m/r, 1.5*$stages))"
done
rm -rf "$work"
