#!/usr/bin/env bash
# fmo_restart.sh ROOT BUILD: an FMO run that stops in its monomer loop resumes from the monomer
# densities of its FMO file (STO-3G water trimer, bohr, $SCF CONV=1.0E-09). The first run stops
# after two sweeps (MAXIT=2); the second, on the same scratch files, has IREST=2. It must read the
# bank the second sweep wrote (its first sweep then changes the densities as little as the third
# sweep of an uninterrupted run does: the same maxD) and end with the uninterrupted run's E(1) and
# E(2). The same with the orbitals and orbital energies kept in the file (MODORB=3), and on 4
# processes in two groups (every process keeps its own copy of the file).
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
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1" | tail -1; }
maxd() { awk -v n="$2" '/FMO iter/ {k++; if (k == n) {sub(/.*maxD/, ""); sub(/,.*/, ""); print $1}}' "$1"; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}

base "" >whole.inp
run whole 1 ""
# resume KIND NPROC FMOPRP-WORDS GPXJ-WORDS: the two runs of one kind, as job rst_KIND.
resume() {
  mkdir -p "scr_$1"
  base "MAXIT=2 $3" "$4" >"rst_$1.inp"
  run "rst_$1" "$2" "$PWD/scr_$1"
  mv "rst_$1.out" "rst_$1.first.out"
  base "IREST=2 $3" "$4" >"rst_$1.inp"
  run "rst_$1" "$2" "$PWD/scr_$1"
  grep -q "did not converge in  2 iterations" "rst_$1.first.out" || { echo "FAIL: $1: the first run went on"; fail=1; }
  grep -q "Monomer restart dens record is *2$" "rst_$1.out" || { echo "FAIL: $1: no restart from record 2"; fail=1; }
  same "$1 first resumed sweep maxD" "$(maxd "rst_$1.out" 1)" "$(maxd whole.out 3)" 1e-8
  same "$1 E(1)" "$(efmo "rst_$1.out" 1)" "$(efmo whole.out 1)" 1e-9
  same "$1 E(2)" "$(efmo "rst_$1.out" 2)" "$(efmo whole.out 2)" 1e-9
}
resume dens 1 "" ""
resume orbs 1 "MODORB=3" ""
resume groups 4 "" "NGROUP=2"
exit $fail
