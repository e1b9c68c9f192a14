#!/usr/bin/env bash
# elg_step_files.sh ROOT BUILD: a later elongation step whose previous-step files are damaged stops
# before its SCF, naming the file and the step, instead of reading zeros past their end:
# - ELGVEC cut to half its length after step 1: "THE FILE ELGVEC WRITTEN BY ELONGATION STEP 1 IS
#   SHORT OR DAMAGED" and step 2 named;
# - ELGDAT holding only its first two records: the ELGDAT message;
# - ELGDAT removed: the missing-file message with its path.
# Each later run ends with the abnormal status and prints no SCF energy. An intact pair of files
# (the control) lets step 2 run to its energy.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-step-files
chain() {  # chain UNITS NELONG NATM
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
  printf ' $ELG NELONG=%s NATM=%s $END\n $DATA\n(H2)%s CHAIN\nC1\n' "$2" "$3" "$1"
  local k
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
bad=0
export KORVID_SCRATCH=$work/scr
mkdir -p "$KORVID_SCRATCH"
chain 3 2 2 >chain.inp
"$root/korvid-run" chain.inp 1 >step1.out 2>&1 || { echo "FAIL: step 1"; exit 1; }
cp "$KORVID_SCRATCH/chain.F71e" dat.keep
cp "$KORVID_SCRATCH/chain.F75e" vec.keep
chain 4 3 4 >chain.inp
later() {  # later NAME EXPECTED-TEXT
  "$root/korvid-run" chain.inp 1 >"$1.out" 2>&1
  local rc=$?
  [ $rc -eq 143 ] || { echo "$1: status $rc, expected 143"; bad=1; }
  grep -qF -- "$2" "$1.out" || { echo "$1: no line holding [$2]"; grep -E "ELG|SHORT" "$1.out" | tail -3; bad=1; }
  ! grep -q "FINAL RHF ENERGY IS" "$1.out" || { echo "$1: an SCF ran on the damaged files"; bad=1; }
}
head -c $(($(stat -c %s vec.keep) / 2)) vec.keep >"$KORVID_SCRATCH/chain.F75e"
later short_vec "THE FILE ELGVEC WRITTEN BY ELONGATION STEP 1 IS SHORT OR DAMAGED: STEP 2 CANNOT READ"
cp vec.keep "$KORVID_SCRATCH/chain.F75e"
python3 - dat.keep "$KORVID_SCRATCH/chain.F71e" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 0
for _ in range(2):
    (n,) = struct.unpack_from('<q', data, at)
    at += 16 + n
open(sys.argv[2], 'wb').write(data[:at])
PY
later short_dat "THE FILE ELGDAT OF THE PREVIOUS ELONGATION STEP IS SHORT OR DAMAGED"
rm -f "$KORVID_SCRATCH/chain.F71e"
later missing_dat "NEEDS THE FILE ELGDAT OF THE PREVIOUS STEP, BUT $KORVID_SCRATCH/chain.F71e IS MISSING OR EMPTY"
cp dat.keep "$KORVID_SCRATCH/chain.F71e"
"$root/korvid-run" chain.inp 1 >intact.out 2>&1 || { echo "intact files: step 2 failed"; bad=1; }
grep -q "FINAL RHF ENERGY IS" intact.out || { echo "intact files: no energy"; bad=1; }
exit $bad
