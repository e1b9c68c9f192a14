#!/usr/bin/env bash
# elg_polyethylene.sh ROOT BUILD: all-trans polyethylene H-(C2H4)n-H at 6-31G grown by three
# elongation steps from 7 units to 9, one job in one scratch directory. Region A starts with the
# first H and unit (NATM=7) and grows by a unit a step; the last H is the terminal atom
# (NTMLB=1), its orbitals taken out of region B before the next unit takes its place.
# - Step 1 equals the conventional RHF of the 7-unit chain to 1e-9.
# - Steps 2 and 3 lie above the conventional RHF of the same chain by at most 1e-5 and below it by
#   no more than 1e-8 (measured: +7.1e-7 and +1.7e-6 for 8 and 9 units). Step 3 is the case of
#   every later step (region A grown by an elongation step, files written by one); a fourth step
#   to 10 units (+2.7e-6) repeated it at a quarter of the deck's time. A shorter first oligomer
#   leaves region B too short for the diffuse vacant orbitals of region A: from 4 units a step
#   costs 4.5e-4 (bench/elongation.sh), from 6 units 2.6e-5.
# - Every step removes one occupied and one vacant direction for the terminal H.
# - The 8-unit step with SHIFT, RSTRCT and DEM (plain iteration, DEMCUT=0.01), from the same
#   files, gives the default converger's energy to 1e-9. Were the first iteration's orbitals to
#   follow the starting set by overlap, this run would climb to -551 Eh and stay unconverged
#   after 100 iterations.
# The conventional energies are korvid's own RHF of each chain, run here.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-polyethylene
gen=$root/tests/decks/elg_polyethylene.py
export KORVID_SCRATCH=$work/scr
mkdir -p "$KORVID_SCRATCH" conv
final() { awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' "$1"; }
bad=0
# CONV=1e-6 in every run: the energies of 1e-9 to the printed digits (1e-10), in 11 iterations
# instead of 13 (the aids 16 instead of 23).
conv='s/CONV=1.0E-9 /CONV=1.0E-6 /'
# The conventional runs need nothing of the chain: they run beside it.
pids=()
for n in 7 8 9; do
  python3 "$gen" $n 0 0 | sed "$conv" >conv/c$n.inp
  ( cd conv && env -u KORVID_SCRATCH "$root/korvid-run" c$n.inp 1 >c$n.out 2>&1 ) &
  pids[$n]=$!
done
for n in 7 8 9; do
  mode=3
  [ $n = 7 ] && mode=2
  python3 "$gen" $n $mode $((7 + 6 * (n - 7))) | sed "$conv" >chain.inp
  [ $n = 8 ] && cp -r "$KORVID_SCRATCH" aids-scr
  "$root/korvid-run" chain.inp 1 >step$n.out 2>&1 || { echo "FAIL: step of $n units, status $?"; tail -5 step$n.out; wait; exit 1; }
  if [ $n = 8 ]; then
    # The same step with SHIFT, RSTRCT and DEM beside the default converger, from the same files,
    # while the next step runs.
    mkdir -p aids
    sed -e 's/ \$SCF CONV=1.0E-6 \$END/ $SCF CONV=1.0E-6 NOCONV=.T. SHIFT=.T. RSTRCT=.T. DEM=.T. DEMCUT=0.01 $END/' \
      -e 's/RUNTYP=ENERGY/RUNTYP=ENERGY MAXIT=100/' chain.inp >aids/chain.inp
    ( cd aids && KORVID_SCRATCH=$work/aids-scr "$root/korvid-run" chain.inp 1 >step.out 2>&1 ) &
    aids=$!
  fi
done
for n in 7 8 9; do wait ${pids[$n]} || { echo "FAIL: conventional $n"; wait; exit 1; }; done
for n in 7 8 9; do
  e=$(final step$n.out) r=$(final conv/c$n.out)
  if [ $n = 8 ]; then
    wait $aids || { echo "FAIL: step of 8 units with SHIFT, RSTRCT and DEM"; bad=1; }
    grep -q "SHIFT=T  RSTRCT=T  DIIS=.  DEM=T" aids/step.out || { echo "8 units: the aids are not on"; bad=1; }
    a=$(final aids/step.out)
    awk -v g="$a" -v r="$e" 'BEGIN { printf "8 units with SHIFT, RSTRCT, DEM: %s - %s = %.2e\n", g, r, g - r; exit !(g != "" && g - r <= 1e-9 && r - g <= 1e-9) }' ||
      { echo "  not the default converger's energy to 1e-9"; bad=1; }
  fi
  lo=1e-8 hi=1e-5
  [ $n = 7 ] && lo=1e-9 hi=1e-9
  awk -v n=$n -v g="$e" -v r="$r" -v lo=$lo -v hi=$hi 'BEGIN { printf "%d units: %s - %s = %.2e\n", n, g, r, g - r; exit !(g != "" && g >= r - lo && g <= r + hi) }' ||
    { echo "  outside -$lo .. +$hi"; bad=1; }
  grep -qF "MOS REMOVED IN OCC:   1  IN VIR:   1" step$n.out || { echo "$n units: the terminal H did not take one occupied and one vacant direction"; bad=1; }
done
exit $bad
