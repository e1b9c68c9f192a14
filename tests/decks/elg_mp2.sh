#!/usr/bin/env bash
# elg_mp2.sh ROOT BUILD: MP2 (MPLEVL=2) and elongation steps. H2 units along z (bond 1.4 bohr,
# units 8.0 bohr apart, bohr input), 6-31G; UHF and ROHF with an H atom 8.0 bohr before them
# (MULT=2, NASPIN=1).
# - A first step (NELONG=2) is a conventional SCF: its MP2 energy is that of the same run without
#   $ELG (1e-9), and it still writes the step files.
# - A later step (NELONG=3) with MPLEVL=2 is refused at input, RHF, UHF and ROHF with OSPT=ZAPT:
#   its frozen region-A orbitals are localised, not canonical, and MP2 took them as canonical. Here
#   the step's SCF is the conventional one to 2e-9, yet its MP2 energy came out 6.2e-4 Eh above
#   the conventional MP2 (RHF; UHF and ROHF ZAPT 1.2e-3 and 1.7e-3 off at 5 bohr). The same step
#   without MPLEVL runs on the same files.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-mp2
bad=0
# h2 UNITS NELONG NATM SCFTYP MPLEVL: (H2)UNITS, with the H atom before them for UHF and ROHF
h2() {
  local k mult=1 pre=0 natm=$3
  [ "$4" != RHF ] && mult=2 pre=1 natm=$(($3 + 1))
  printf ' $CONTRL SCFTYP=%s MULT=%s MPLEVL=%s RUNTYP=ENERGY UNITS=BOHR $END\n' "$4" $mult "$5"
  printf ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-10 $END\n'
  [ "$4" = ROHF ] && printf ' $MP2 OSPT=ZAPT $END\n'
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=%s $END\n' "$2" $natm $pre
  printf ' $DATA\nCHAIN\nC1\n'
  [ $pre = 1 ] && printf 'H 1.0 0.0 0.0 -8.0\n'
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((8 * k)) $((8 * k + 1)); done
  printf ' $END\n'
}
run() {  # run DIR NAME: DIR/NAME.inp as the chain's job (one job name for all steps) into DIR/NAME.out
  cp "$1/$2.inp" "$1/chain.inp"
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp 1 >"$2.out" 2>&1 )
}
mp2() { awk '/E\(MP2\) *=/ {e = $NF} END {print e}' "$1"; }
for t in RHF UHF ROHF; do
  d=$t
  mkdir -p $d/scr
  h2 3 2 2 $t 2 >$d/first.inp
  h2 3 0 0 $t 2 >$d/conv.inp
  run $d first || { echo "FAIL: $t first step with MP2 ended with status $?"; bad=1; continue; }
  ( cd $d && env -u KORVID_SCRATCH "$root/korvid-run" conv.inp 1 >conv.out 2>&1 ) || { echo "FAIL: $t conventional MP2"; bad=1; }
  a=$(mp2 $d/first.out) b=$(mp2 $d/conv.out)
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(a != "" && b != "" && a - b <= 1e-9 && b - a <= 1e-9) }' ||
    { echo "$t first step: E(MP2) $a against the run without \$ELG $b"; bad=1; }
  grep -q "STARTING LOCALIZATIONS FOR ELONGATION" $d/first.out || { echo "$t first step: no localisation after MP2"; bad=1; }
  h2 4 3 4 $t 2 >$d/later.inp
  run $d later && { echo "$t later step with MPLEVL=2 ended as if done"; bad=1; }
  grep -qxF " MPLEVL=2 IS NOT RUN IN A LATER ELONGATION STEP (NELONG=3): ITS FROZEN REGION-A ORBITALS ARE LOCALISED," $d/later.out ||
    { echo "$t later step with MPLEVL=2: no refusal line"; tail -3 $d/later.out; bad=1; }
  grep -q "E(MP2)" $d/later.out && { echo "$t later step: an MP2 energy was printed"; bad=1; }
  h2 4 3 4 $t 0 >$d/plain.inp
  run $d plain || { echo "FAIL: $t later step without MP2 on the same files ended with status $?"; bad=1; }
  grep -q "FINAL $t ENERGY IS" $d/plain.out || { echo "$t later step without MP2: no energy"; bad=1; }
done
exit $bad
