#!/usr/bin/env bash
# detmrpt_vs_mcqdpt.sh ROOT: the determinant MRPT and MC-QDPT share their zeroth-order Hamiltonian
# (diagonal Fock energies of the averaged-density Fock operator, barycentric reference energies,
# canonical blocks), so the same deck gives the same second-order energies by both roads (1e-8):
#  - singlet CH2 CASSCF(2,2)/6-31G(d), one state: DETMRPT's TOTAL MRPT2 energy is MC-QDPT's
#    MRMP2 E(MP2) with the default IROT=0;
#  - the same with two states averaged (DETPT NPTST=2, MC-QDPT KSTATE(1)=1,1 WSTATE(1)=1,1): the
#    two MCQDPT E(MP2) energies of DETMRPT are the MCQDPT2 energies;
#  - triplet CH2 CASSCF(6,6) (MULT=3, NCORE=1), where the unequal active alpha and beta counts take
#    the other DETMRPT builders.
# The decks are those of detmrpt_ch2_s_cas22, detmrpt_ch2_s_2st and detmrpt_ch2_t_cas66; the
# MC-QDPT twin only adds $MRMP MRPT=MCQDPT (and its state selection).
set -uo pipefail
root=$1 build=${2:-$root/build}
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch dmq
fail=0
run() {
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL: $1 ended with status $rc"
    grep -E "ERROR|NOT AVAILABLE" "$1.out" | head -3
    fail=1
  fi
}
same() {  # same A B TOL WHAT
  if [ -z "$1" ] || [ -z "$2" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$1" -v b="$2" -v t="$3" -v w="$4" 'BEGIN { d = a - b; if (d < 0) d = -d
    printf "%-66s %s %s diff %.1e\n", w, a, b, d; exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
twin() {  # twin SOURCE NAME "EXTRA GROUPS": the deck with MC-QDPT in place of the determinant MRPT
  awk -v extra="$3" '/^ \$DETPT/ { next } { print } /^ \$MCSCF / { print " $MRMP MRPT=MCQDPT $END"; if (extra != "") print extra }' \
    "$decks/$1.inp" >"$2.inp"
}
cp "$decks/detmrpt_ch2_s_cas22.inp" s1d.inp
twin detmrpt_ch2_s_cas22 s1q ""
cp "$decks/detmrpt_ch2_s_2st.inp" s2d.inp
twin detmrpt_ch2_s_2st s2q " \$MCQDPT KSTATE(1)=1,1 WSTATE(1)=1,1 \$END"
cp "$decks/detmrpt_ch2_t_cas66.inp" t1d.inp
twin detmrpt_ch2_t_cas66 t1q ""
for d in s1d s1q s2d s2q t1d t1q; do deck_bg run $d; done
deck_wait
total() { awk '/TOTAL MRPT2, E\(MP2\) 0TH \+ 1ST \+ 2ND ORDER ENERGY =/ { print $NF; exit }' "$1.out"; }
emp2() { awk -v k="$2" '/E\(MP2\)=/ { if (++n == k) { print $NF; exit } }' "$1.out"; }
state() { awk -v k="$2" '/MCQDPT E\(MP2\) =/ { if (++n == k) { print $NF; exit } }' "$1.out"; }
same "$(total s1d)" "$(emp2 s1q 1)" 1e-8 "singlet CH2, one state: DETMRPT = MRMP2"
same "$(state s2d 1)" "$(emp2 s2q 1)" 1e-8 "singlet CH2, two states: state 1"
same "$(state s2d 2)" "$(emp2 s2q 2)" 1e-8 "singlet CH2, two states: state 2"
same "$(total t1d)" "$(emp2 t1q 1)" 1e-8 "triplet CH2 CAS(6,6): DETMRPT = MRMP2"
exit $fail
