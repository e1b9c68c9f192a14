#!/usr/bin/env bash
# neo_labels.sh ROOT BUILD: more nuclear basis functions than 8-bit integral labels hold, beside a
# small electronic basis. HF (6-31G digits in $DATA, 11 functions) with a quantum proton (DIAGZN,
# BASNUC=READIN: four s, three p and four d shells) and four ghost atoms (charge 0, no electronic
# basis) as auxiliary nuclear centres of eleven d shells each (NTAUXB=4): 301 nuclear functions.
# The last ghost sits 0.47 bohr from the proton, so its functions (numbers 236-301) carry proton
# density: a label cut to 8 bits changes the answer, not only functions that hold nothing.
# The stored run has too little free memory (460000 words; its 310475 electron-nucleus integrals
# take two words each) to keep that list in memory, so the SCF reads ELNUINT through its labels,
# which must be sized by the larger of the two function counts; it gives the energy of the direct
# build (DIRNUC), which keeps no labels. With 8-bit labels forced the stored run fails.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch neo_labels
{
  echo 11
  for e in 8 16 32 64; do echo "1 $e"; done
  for e in 12 24 48; do echo "2 $e"; done
  for e in 10 20 40 80; do echo "3 $e"; done
  for c in 1 2 3 4; do
    echo 11
    awk 'BEGIN {for (k = 0; k < 11; ++k) printf "3 %.6f\n", 2 ^ k}'
  done
} >nuc.bas
export NUCBAS=$work/nuc.bas
for mode in stored direct; do
  if [ "$mode" = direct ]; then sys= dir=" DIRNUC=.TRUE."; else sys=" \$SYSTEM MEMORY=460000 \$END" dir=; fi
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICUT=12 ISKPRP=1 \$END"
    echo " \$SCF CONV=1.0E-9 \$END"
    [ -n "$sys" ] && echo "$sys"
    echo " \$NEO NUNIQN=1 IUNIQN(1)=2 NEOSCF=DIAGZN BASNUC=READIN"
    echo "      NAUXNB=4 IAUXNB(1)=3,4,5,6 NTAUXB=4$dir \$END"
    # The molecule of neo_hf_diagzn, then the ghost atoms.
    sed -n '/^ \$DATA/,/^ \$END/p' "$root/tests/decks/neo_hf_diagzn.inp" | sed '$d'
    printf 'X 0.0 0.0 0.0 5.0\n\nX 0.0 0.0 0.0 -4.0\n\nX 0.0 0.0 4.0 0.0\n\nX 0.0 0.0 0.0 2.2\n\n $END\n'
  } >"$mode.inp"
done
fail=0
deck_run stored 1 "NOT AVAILABLE" "ERROR|ABORT|invalid" "(stored integrals)"
deck_run direct 1 "NOT AVAILABLE" "ERROR|ABORT|invalid" "(DIRNUC)"
[ "$fail" = 0 ] || exit 1
grep -q "NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS =  301" stored.out ||
  { echo "FAIL: the nuclear basis is not the 301 functions of the NUCBAS file"; grep "GAUSSIAN BASIS FUNCTIONS" stored.out; exit 1; }
es=$(awk '/FINAL RHF ENERGY IS/ {print $5}' stored.out) ed=$(awk '/FINAL RHF ENERGY IS/ {print $5}' direct.out)
if [ -z "$es" ] || [ -z "$ed" ]; then echo "FAIL: no final energy (stored '$es', direct '$ed')"; exit 1; fi
if awk -v a="$es" -v b="$ed" 'BEGIN {d = a - b; exit !(d < 1e-9 && d > -1e-9)}'; then
  echo "ok   stored and direct nuclear integrals give $es"
else
  echo "FAIL: stored integrals give $es, direct $ed"; exit 1
fi
