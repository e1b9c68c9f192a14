#!/usr/bin/env bash
# fmo_restart.sh ROOT BUILD: an FMO run that stops in its monomer loop resumes from the monomer
# densities of its FMO file (STO-3G water trimer, bohr, $SCF CONV=1.0E-09). The first run stops
# after two sweeps (MAXIT=2); the second, on the same scratch files, has IREST=2. It must read the
# bank the second sweep wrote (its first sweep then changes the densities as little as the third
# sweep of an uninterrupted run does: the same maxD) and end with the uninterrupted run's E(1) and
# E(2). The same with the orbitals and orbital energies kept in the file (MODORB=3), and on 4
# processes in two groups (every process keeps its own copy of the file). On one process the resumed
# sweep starts where the uninterrupted run's third sweep starts: from the density (or orbitals) of
# the file, so the first iteration of each monomer SCF has the same energy.
# With NGUESS=4096 (each sweep from the second on starts from the mean of the last two sweeps'
# densities) the first run stops after three sweeps; the resumed sweep reads both banks of the
# file, prints "Scaling densities" before its first sweep ends, and its monomer SCFs start with the
# first-iteration energies of the fourth sweep of the uninterrupted NGUESS=4096 run. A first run
# stopped after one sweep has written one bank only: the resumed sweep starts from it alone. Last,
# a table of restarts on 1, 2 and 3 processes of runs stopped on 1 and 2.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmorst
fail=0

base() {  # base FMOPRP-WORDS [GPXJ-WORDS]
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
  [ -n "${2:-}" ] && echo " \$GPXJ $2 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
  [ -n "$1" ] && echo " \$FMOPRP $1 \$END"
  echo " \$FMO    NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 \$END"
  echo " \$FMOXYZ"
  printf '%s\n' "O 8 0.0 0.0 0.0" "H 1 1.430 1.107 0.0" "H 1 -1.430 1.107 0.0" \
    "O 8 0.0 -5.45 0.3" "H 1 0.0 -3.62 0.15" "H 1 0.0 -5.95 2.05" \
    "O 8 5.2 -2.6 -0.4" "H 1 3.85 -3.85 -0.2" "H 1 5.9 -2.7 -2.1"
  echo " \$END"
  echo " \$DATA"; echo "trimer"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
}
run() {  # run NAME NPROC SCRATCH-DIR (empty: a fresh one)
  KORVID_SCRATCH=$3 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
# stopped NAME NPROC SCRATCH-DIR: a run whose monomers do not converge in MAXIT sweeps has no FMO
# energy: it must fail, after its summary, and keep its FMO file for the restart.
stopped() {
  KORVID_SCRATCH=$3 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  [ $rc -ne 0 ] || { echo "FAIL: $1 did not converge and ended with status 0"; fail=1; }
  grep -q "Aborting due to an unrecoverable error." "$1.out" ||
    { echo "FAIL: $1 does not say it aborts"; tail -20 "$1.out"; fail=1; }
}
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1" | tail -1; }
maxd() { awk -v n="$2" '/FMO iter/ {k++; if (k == n) {sub(/.*maxD/, ""); sub(/,.*/, ""); print $1}}' "$1"; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}

# firsts FILE FROM COUNT: the first-iteration energies of COUNT SCFs, from the FROM-th on.
firsts() {
  awk -v a="$2" -v n="$3" '/ITER EX DEM/ {h = 1; next} h && $1 == 1 {h = 0; k++; if (k >= a && k < a + n) printf "%s ", $4}' "$1"
}
# scaled FILE: "Scaling densities" lines before the end of the first sweep.
scaled() { awk '/FMO iter/ {exit} /Scaling densities/ {k++} END {print k + 0}' "$1"; }

base "" >whole.inp
run whole 1 ""
base "NGUESS=4096" >mean.inp
run mean 1 ""
# resume KIND NPROC MAXIT FMOPRP-WORDS GPXJ-WORDS WHOLE: the two runs of one kind, as job rst_KIND,
# the first stopped after MAXIT sweeps, against the uninterrupted run WHOLE.
resume() {
  local k=$1 np=$2 mx=$3 whole=$6
  mkdir -p "scr_$k"
  base "MAXIT=$mx $4" "$5" >"rst_$k.inp"
  stopped "rst_$k" "$np" "$PWD/scr_$k"
  mv "rst_$k.out" "rst_$k.first.out"
  base "IREST=2 $4" "$5" >"rst_$k.inp"
  run "rst_$k" "$np" "$PWD/scr_$k"
  grep -q "did not converge in  $mx iterations" "rst_$k.first.out" || { echo "FAIL: $k: the first run went on"; fail=1; }
  # The restart sweep number keeps its parity and becomes 2 or 3; the bank before it is read.
  grep -q "Monomer restart dens record is *$(( (mx + 1) % 2 + 1 ))$" "rst_$k.out" ||
    { echo "FAIL: $k: no restart from the bank of sweep $mx"; fail=1; }
  same "$k first resumed sweep maxD" "$(maxd "rst_$k.out" 1)" "$(maxd "$whole.out" $((mx + 1)))" 1e-8
  same "$k E(1)" "$(efmo "rst_$k.out" 1)" "$(efmo "$whole.out" 1)" 1e-9
  same "$k E(2)" "$(efmo "rst_$k.out" 2)" "$(efmo "$whole.out" 2)" 1e-9
  if [ "$np" = 1 ]; then
    local a b
    a=$(firsts "rst_$k.out" 1 3) b=$(firsts "$whole.out" $((3 * mx + 1)) 3)
    [ -n "$a" ] && [ "$a" = "$b" ] ||
      { echo "FAIL: $k: the resumed monomers start at [$a], not at [$b] as sweep $((mx + 1)) does"; fail=1; }
  fi
}
resume dens 1 2 "" "" whole
resume orbs 1 2 "MODORB=3" "" whole
resume groups 4 2 "" "NGROUP=2" whole
resume mean 1 3 "NGUESS=4096" "" mean
[ "$(scaled rst_mean.out)" = 3 ] || { echo "FAIL: the resumed NGUESS=4096 sweep does not scale the densities"; fail=1; }
# Stopped after one sweep: the other bank was never written.
mkdir -p scr_mean1
base "MAXIT=1 NGUESS=4096" >rst_mean1.inp
stopped rst_mean1 1 "$PWD/scr_mean1"
base "IREST=2 NGUESS=4096" >rst_mean1.inp
run rst_mean1 1 "$PWD/scr_mean1"
[ "$(scaled rst_mean1.out)" = 0 ] || { echo "FAIL: the sweep resumed after one sweep scales the densities"; fail=1; }
for n in 1 2; do same "mean1 E($n)" "$(efmo rst_mean1.out $n)" "$(efmo mean.out $n)" 1e-9; done

# Restarts on another process count than the stopped run's: every process reads the copy of the
# file it wrote itself, so a restart on fewer processes resumes as one on as many does, and one on
# more stops with the count of the processes that have no copy (the master says so: it has one).
#   stopped on, resumed on, processes without a copy (0: it resumes)
# The stopped runs, one for each process count, as job rst_cnt; each restart on a copy of its
# scratch directory.
base "MAXIT=2" >rst_cnt.inp
for wrote in 1 2; do
  mkdir -p "scr_cnt$wrote"
  stopped rst_cnt "$wrote" "$PWD/scr_cnt$wrote"
  mv rst_cnt.out "rst_cnt$wrote.first.out"
done
base "IREST=2" >rst_cnt.inp
while read -r wrote np lack; do
  k=np$wrote$np
  cp -r "scr_cnt$wrote" "scr_$k"
  KORVID_SCRATCH=$PWD/scr_$k "$root/korvid-run" rst_cnt.inp "$np" >"rst_$k.out" 2>"rst_$k.err"
  rc=$?
  if [ "$lack" = 0 ]; then
    [ $rc = 0 ] || { echo "FAIL: $k ended with status $rc"; tail -20 "rst_$k.out"; fail=1; }
    grep -q "Monomer restart dens record is *2$" "rst_$k.out" || { echo "FAIL: $k: no restart from sweep 2"; fail=1; }
    same "$k first resumed sweep maxD" "$(maxd "rst_$k.out" 1)" "$(maxd whole.out 3)" 1e-8
    same "$k E(2)" "$(efmo "rst_$k.out" 2)" "$(efmo whole.out 2)" 1e-9
  else
    [ $rc = 143 ] || { echo "FAIL: $k ended with status $rc, not 143"; fail=1; }
    grep -q "^ \*\*\* ERROR \*\*\* IREST=   2 RESUMES FROM THE FMO FILE OF THE RUN BEFORE, BUT *$lack OF THE *$np PROCESSES$" \
      "rst_$k.out" || { echo "FAIL: $k does not say that $lack of $np processes have no copy"; tail -20 "rst_$k.out"; fail=1; }
  fi
done <<'EOF'
1 1 0
1 2 1
1 3 2
2 1 0
2 2 0
2 3 1
EOF
exit $fail
