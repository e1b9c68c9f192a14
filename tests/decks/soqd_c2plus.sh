#!/usr/bin/env bash
# soqd_c2plus.sh ROOT BUILD: C2+ 1s2 2p2 with a singlet block (1D and 1S, six states) and a
# triplet block (3P, three states), OPERAT=HSO1 and HSO2P, with the states of both blocks taken
# from MC-QDPT calculations (PARMP=0). The perturbation space is empty (the 1s frozen, no doubly
# occupied and no external orbital), so:
# - every MC-QDPT energy equals its CAS-CI energy, and the fifteen levels equal those of the
#   plain CI run of the same blocks on the same orbitals (soc_c2plus_singlet_triplet: FORS $DRT1
#   and $DRT2) to 1e-3 cm-1 and 1e-9 hartree;
# - a second run with IREST=1 on the kept files prints the restart line, runs no MC-QDPT step
#   and gives the same levels; for HSO1 also on two processes (each keeps its own CSF save and
#   spin-orbit data files);
# - with a second-order level (PARMP 1 and -1 for HSO1, 3 for HSO2P) the second-order pieces
#   vanish over the empty space: the CAS-CI and the MC-QDPT matrices give the same levels, both
#   those of the CI run (the two columns of "CAS AND MCQDPT LEVELS"), and the spin-free MC-QDPT
#   Hamiltonian is punched.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch soqd
failed=0
levels() {  # levels OUT: the rows of the level table, "rel abs" a line
  awk '/LEVELS IN CM-1/{on=1;next} on&&NF==3{print $2, $3; next} on{exit}' "$1"
}
levels2() {  # levels2 OUT COLUMN: one matrix of the two-matrix level table (1 CAS-CI, 2 MC-QDPT)
  awk -v c="$2" '/CAS     AND  MCQDPT LEVELS IN CM-1/{on=1;next} on&&NF==5{print $(1+c), $(3+c); next} on{exit}' "$1"
}
compare() {  # compare A B LABEL
  python3 - "$1" "$2" "$3" <<'PY'
import sys
a = [tuple(map(float, l.split())) for l in open(sys.argv[1])]
b = [tuple(map(float, l.split())) for l in open(sys.argv[2])]
ok = len(a) == 15 and len(a) == len(b)
for x, y in zip(a, b):
    ok = ok and abs(x[0] - y[0]) < 1e-3 and abs(x[1] - y[1]) < 1e-9
print(sys.argv[3], 'levels', len(a), len(b), 'agree' if ok else 'DIFFER')
sys.exit(0 if ok else 1)
PY
}
for op in HSO1 HSO2P; do
  # The plain CI run.
  sed -e "s/OPERAT=HSO1/OPERAT=$op/;s/MULT=3/MULT=1/;s/ JZ=0 \$END/\n   JZ=0 \$END/" \
      -e 's/NUMCI=1 IROOTS(1)=3 NSTATE(1)=3/NUMCI=2 IROOTS(1)=6,3 NSTATE(1)=6,3/' \
      -e 's/^ \$DRT1 .*/ $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END\n $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END/' \
      "$root/tests/decks/soc_c2plus_3p.inp" >"ci$op.inp"
  # The MC-QDPT run: one $MCQDn group per block.
  sed -e "s/OPERAT=HSO1/OPERAT=$op/;s/MULT=3 MPLEVL/MULT=1 MPLEVL/" \
      -e 's/NUMCI=1 IROOTS(1)=3 NSTATE(1)=3/NUMCI=2 IROOTS(1)=6,3 NSTATE(1)=6,3/' \
      -e 's/^ \$MCQD1 .*/ $MCQD1 NMOFZC=1 NMODOC=0 NMOACT=3 NEL=4 MULT=1 ISTSYM=1 $END\n $MCQD2 NMOFZC=1 NMODOC=0 NMOACT=3 NEL=4 MULT=3 ISTSYM=1 $END/' \
      "$root/tests/decks/soqd_c2plus_3p.inp" >"qd$op.inp"
  # The restart deck keeps the job name, so that it finds the files of the first run.
  mkdir -p re && sed -e 's/JZ=0 PARMP=0/JZ=0 PARMP=0 IREST=1/' "qd$op.inp" >"re/qd$op.inp"
  KORVID_SCRATCH=$work/ci$op "$root/korvid-run" "ci$op.inp" 1 >"ci$op.out" 2>&1 || { echo "$op: the CI run failed"; failed=1; continue; }
  KORVID_SCRATCH=$work/qd$op "$root/korvid-run" "qd$op.inp" 1 >"qd$op.out" 2>&1 || { echo "$op: the MC-QDPT run failed"; tail -20 "qd$op.out"; failed=1; continue; }
  KORVID_SCRATCH=$work/qd$op "$root/korvid-run" "re/qd$op.inp" 1 >"re$op.out" 2>&1 || { echo "$op: the restart failed"; tail -20 "re$op.out"; failed=1; continue; }
  levels "ci$op.out" >"ci$op.lev"; levels "qd$op.out" >"qd$op.lev"; levels "re$op.out" >"re$op.lev"
  compare "ci$op.lev" "qd$op.lev" "$op CI and MC-QDPT" || failed=1
  compare "qd$op.lev" "re$op.lev" "$op MC-QDPT and restart" || failed=1
  # MC-QDPT equals CAS-CI state by state in both blocks.
  python3 - "qd$op.out" <<'PY' || { echo "$op: E(MP2) differs from E(MCSCF)"; failed=1; }
import re, sys
rows = [tuple(map(float, m.groups())) for l in open(sys.argv[1])
        for m in [re.search(r'E\(MCSCF\)=\s*(\S+)\s+E\(MP2\)=\s*(\S+)', l)] if m]
ok = len(rows) == 9 and all(abs(a - b) < 1e-9 for a, b in rows)
sys.exit(0 if ok else 1)
PY
  grep -q -- '--- RESTART ENGAGED: READING DATA:' "re$op.out" || { echo "$op: no restart line"; failed=1; }
  grep -q 'NMOFZC,NMODOC,NMOACT,NMOEXT,NMO   1   0   3   0   4' "re$op.out" || { echo "$op: no class counts"; failed=1; }
  if grep -q 'MC-QDPT2 (MR-MP2)' "re$op.out"; then echo "$op: the restart ran MC-QDPT"; failed=1; fi
  case $op in HSO1) parmps="1 -1";; *) parmps="3";; esac
  for pm in $parmps; do
    sed -e "s/PARMP=0/PARMP=$pm/" "qd$op.inp" >"p$op$pm.inp"
    "$root/korvid-run" "p$op$pm.inp" 1 >"p$op$pm.out" 2>&1 || { echo "$op PARMP=$pm: the run failed"; tail -20 "p$op$pm.out"; failed=1; continue; }
    levels2 "p$op$pm.out" 1 >"p$op$pm.cas"; levels2 "p$op$pm.out" 2 >"p$op$pm.mcq"
    compare "ci$op.lev" "p$op$pm.cas" "$op PARMP=$pm CI and CAS-CI" || failed=1
    compare "ci$op.lev" "p$op$pm.mcq" "$op PARMP=$pm CI and MC-QDPT" || failed=1
    grep -q 'MCQDPT SPIN-FREE HAMILTONIAN' "p$op$pm.dat" || { echo "$op PARMP=$pm: no spin-free Hamiltonian punched"; failed=1; }
  done
  if [ "$op" = HSO1 ]; then
    mkdir -p np2/re && cp "qd$op.inp" np2/ && cp "re/qd$op.inp" np2/re/
    (cd np2 && KORVID_SCRATCH=$work/np2scr "$root/korvid-run" "qd$op.inp" 2 >out 2>&1) || { echo "the 2-process run failed"; failed=1; continue; }
    (cd np2/re && KORVID_SCRATCH=$work/np2scr "$root/korvid-run" "qd$op.inp" 2 >out 2>&1) || { echo "the 2-process restart failed"; failed=1; continue; }
    grep -q -- '--- RESTART ENGAGED: READING DATA:' np2/re/out || { echo "no restart line on two processes"; failed=1; }
    levels np2/out >np2.lev; levels np2/re/out >np2re.lev
    compare "qd$op.lev" np2.lev "$op one and two processes" || failed=1
    compare np2.lev np2re.lev "$op two processes and their restart" || failed=1
  fi
done
exit $failed
