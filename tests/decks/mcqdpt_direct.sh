#!/usr/bin/env bash
# mcqdpt_direct.sh ROOT [BUILD]: MC-QDPT reads its AO integrals from the file, so after an
# AO-integral-direct run the file is written before the MC-QDPT steps, with the same energies as
# after a conventional run:
#  - singlet CH2 CASSCF(2,2), two states, IROT=2 (deck mcqdpt_ch2_qdpt_rot: both tables): with
#    $TRANS DIRTRF=.TRUE. the MCSCF and everything after it agree with the conventional run (1e-9),
#    also with part of the integrals of the MCSCF kept in memory ($INTGRL NINTIC), which the
#    written file must not leave out;
#  - the same with FULLNR=.TRUE., which forces the direct transformation in a parallel run: 2 and
#    4 processes agree with one process (1e-8);
#  - water RHF with the IVO-CAS front end (deck ivocas_water_cas22), $SCF DIRSCF=.TRUE., on 1 and
#    3 processes, against the conventional run (1e-9 and 1e-8).
# The direct runs print the $MCQDPT reader's note once and the MP2 step's line once; the
# conventional runs print neither.
set -uo pipefail
root=$1 build=${2:-$root/build}
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch mqdir
fail=0
run() {  # run NAME NPROC: each run in a directory of its own (the punch file takes the deck's name)
  mkdir -p "$1" && cp "$1.inp" "$1/deck.inp"
  (cd "$1" && "$root/korvid-run" deck.inp "$2" >"../$1.out" 2>&1)
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL: $1 ($2 processes) ended with status $rc"
    grep -E "ERROR|NOT AVAILABLE" "$1.out" | head -3
    fail=1
  fi
}
q=$decks/mcqdpt_ch2_qdpt_rot.inp
i=$decks/ivocas_water_cas22.inp
cp "$q" q_conv.inp
awk '{ print } /^ \$MCSCF / { print " $TRANS DIRTRF=.TRUE. $END" }' "$q" >q_dir.inp
awk '{ print } /^ \$MCSCF / { print " $TRANS DIRTRF=.TRUE. $END"; print " $INTGRL NINTIC=-2000 $END" }' "$q" >q_ic.inp
sed 's/^ \$MCSCF ACURCY=1.0E-8 \$END/ $MCSCF ACURCY=1.0E-8 FULLNR=.TRUE. $END/' "$q" >q_fnr1.inp
cp q_fnr1.inp q_fnr2.inp
cp q_fnr1.inp q_fnr4.inp
cp "$i" i_conv.inp
sed 's/^ \$SCF NCONV=10 \$END/ $SCF NCONV=10 DIRSCF=.TRUE. $END/' "$i" >i_dir1.inp
cp i_dir1.inp i_dir3.inp
for f in q_dir:$q q_ic:$q q_fnr1:$q i_dir1:$i; do
  if cmp -s "${f%%:*}.inp" "${f#*:}"; then
    echo "FAIL: ${f%%:*}.inp is the unchanged deck"
    fail=1
  fi
done
for d in q_conv q_dir q_ic q_fnr1 i_conv i_dir1; do deck_bg run $d 1; done
deck_wait
deck_bg run q_fnr2 2
deck_bg run q_fnr4 4
deck_bg run i_dir3 3
deck_wait

emp2s() { awk '/E\(MP2\)=/ { print $NF }' "$1.out"; }
same_all() {  # same_all A B TOL WHAT: every E(MP2) of A against the same one of B
  local a b
  a=$(emp2s "$1"); b=$(emp2s "$2")
  if [ -z "$a" ] || [ "$(wc -l <<<"$a")" != "$(wc -l <<<"$b")" ]; then
    echo "FAIL: $4: E(MP2) lines of $1 and $2 do not pair up"
    fail=1
    return
  fi
  paste <(echo "$a") <(echo "$b") | awk -v t="$3" -v w="$4" '{ d = $1 - $2; if (d < 0) d = -d
    printf "%-60s %s %s diff %.1e\n", w, $1, $2, d; if (d > t) bad = 1 } END { exit bad }' \
    || { echo "FAIL: $4"; fail=1; }
}
count() {  # count NAME N: the note and the MP2 step's line each appear N times
  local note step
  note=$(grep -c "NOTE: MCQDPT RUNS CANNOT BE AO INTEGRAL DIRECT." "$1.out")
  step=$(grep -c "MCQDPT CANNOT RUN AO INTEGRAL DIRECT, SO  DIRTRF/DIRSCF WILL BE IGNORED." "$1.out")
  local rest
  rest=$(grep -A2 "NOTE: MCQDPT RUNS CANNOT BE AO INTEGRAL DIRECT." "$1.out" | tail -2 | tr -s ' ')
  if [ "$note" != "$2" ] || [ "$step" != "$2" ]; then
    echo "FAIL: $1: the note appears $note times and the MP2 step's line $step times, not $2"
    fail=1
  elif [ "$2" != 0 ] && [ "$rest" != "$(printf ' AN AO INTEGRAL FILE WILL STILL BE GENERATED,\n BEFORE THE MCQDPT CALCULATION IS STARTED.')" ]; then
    echo "FAIL: $1: the note's lines are: $rest"
    fail=1
  else
    echo "$1: note and MP2 step's line $2 times"
  fi
}
same_all q_dir q_conv 1e-9 "CH2 two states: DIRTRF MCSCF = conventional"
same_all q_ic q_conv 1e-9 "CH2 two states: DIRTRF MCSCF with in-core integrals = conventional"
same_all q_fnr2 q_fnr1 1e-8 "CH2 two states: FULLNR on 2 processes = 1 process"
same_all q_fnr4 q_fnr1 1e-8 "CH2 two states: FULLNR on 4 processes = 1 process"
# Two MCSCF convergers stopped at ACURCY=1.0E-8: the orbitals agree to the gradient, the
# second-order energies to a few 1e-8.
same_all q_fnr1 q_conv 1e-7 "CH2 two states: FULLNR = approximate second order MCSCF"
same_all i_dir1 i_conv 1e-9 "water IVO-CAS: DIRSCF RHF = conventional"
same_all i_dir3 i_conv 1e-8 "water IVO-CAS: DIRSCF RHF on 3 processes = conventional"
for d in q_dir q_ic q_fnr2 q_fnr4 i_dir1 i_dir3; do count $d 1; done
for d in q_conv q_fnr1 i_conv; do count $d 0; done
exit $fail
