#!/usr/bin/env bash
# soc_water_tmomnt.sh ROOT BUILD: the moments between spin-mixed states (TMOMNT) of water
# CAS-CI(4,4) 6-31G (the deck transitn_water_cas44 with its $VEC1), singlet block of four states
# and triplet block of three, OPERAT=HSO1, SYMTOL=1E-6 (every CSF of the states on CSFSAVE),
# EXETYP=SOZEFF (the spin-free moments printed with six decimals). Checked by soc_tmomnt.py:
# - the spin-free singlet moments of the CSF-pair loop are those of OPERAT=DM on the same deck
#   (transitn_water_cas44, checked against psi4): the state dipoles equal, the transition
#   moments equal in magnitude (the DM table gives +<i|r|j>, the spin-orbit run the charge's
#   -<i|r|j>), 1e-6 (the printed digits);
# - the sum of |T(a,b)|^2 over the ordered pairs of spin-mixed states equals the sum of
#   MULT |D(I,J)|^2 over the ordered spin-free pairs of equal multiplicity (the spin-mixed
#   states are a unitary transformation of the Ms components), relative 1e-5 (T has 5 decimals).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch sotm
export KORVID_SCRATCH=$work/scr
deck=$root/tests/decks/transitn_water_cas44.inp
cp "$deck" dm.inp
sed -e 's/ICUT=11 \$END/ICUT=11\n EXETYP=SOZEFF $END/' \
    -e 's/ \$TRANST OPERAT=DM NFZC=3 NOCC=7 IROOTS(1)=4 \$END/ $TRANST OPERAT=HSO1 NFZC=3 NOCC=7 NUMCI=2 IROOTS(1)=4,3\n NSTATE(1)=4,3 TMOMNT=.TRUE. JZ=0 SYMTOL=1.0E-6 $END/' \
    -e 's/^ \$DRT1 .*/&\n $DRT2 GROUP=C1 FORS=.TRUE. NFZC=3 NDOC=1 NALP=2 NVAL=1 $END/' "$deck" >so.inp
grep -q 'OPERAT=HSO1' so.inp && grep -q DRT2 so.inp || { echo "the deck was not rewritten"; exit 1; }
"$root/korvid-run" dm.inp 1 >dm.out 2>dm.err || { echo "the DM run failed"; cat dm.err; exit 1; }
"$root/korvid-run" so.inp 1 >so.out 2>so.err || { echo "the TMOMNT run failed"; cat so.out; exit 1; }
python3 "$root/tests/decks/soc_tmomnt.py" dm.out so.out 4 3 1 3
