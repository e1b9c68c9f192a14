#!/usr/bin/env bash
# fmo_tddft_optimize.sh ROOT BUILD: RUNTYP=OPTIMIZE on the FMO2-TDDFT excited state (B3LYP, 6-31G,
# 48x110 grid, bohr, $SCF and $FMOPRP CONV=1.0E-09, NSTATE=3, IROOT=1, IEXCIT(1)=1,2, MODGRD=2,
# RESDIM=0) of a formaldehyde beside a neon held fixed (IFREEZ), against korvid's own single points
# (no packaged program runs FMO). The n->pi* state of formaldehyde is pyramidal; the search starts
# from a pyramidal guess and takes about a dozen points (OPTTOL=1.0E-4; 13 on this grid, 10 on
# 64x194).
# - the search ends with "EQUILIBRIUM GEOMETRY LOCATED";
# - at the located geometry (its printed coordinates), a GRADIENT run's G(2) on the four moving
#   atoms is below OPTTOL (found 6.0e-5) and its Eexc(2), and that of an ENERGY run (IEXCIT(3)=1),
#   are the search's last energy (1e-8; found 0 at the printed digits): the search follows the
#   excited total it prints, at the geometry it prints.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmotdopt
fail=0

start="C 6 0.0 0.0 0.0
O 8 0.0 0.0 2.45
H 1 0.8 1.75 -0.8
H 1 0.8 -1.75 -0.8
NE 10 0.0 0.0 -9.0"

fmo() {  # fmo NAME RUNTYP IEXCIT ATOMS
  {
    echo " \$CONTRL RUNTYP=$2 UNITS=BOHR DFTTYP=B3LYP TDDFT=EXCITE \$END"
    [ "$2" = OPTIMIZE ] && echo " \$STATPT OPTTOL=1.0E-4 NSTEP=30 IFREEZ(1)=13,14,15 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$DFT NRAD=48 NLEB=110 \$END"
    echo " \$TDDFT NSTATE=3 IROOT=1 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMOPRP CONV=1.0E-09 \$END"
    echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,1,2"
    echo "   RESDIM=0 RESPPC=0 RESPAP=0 MODESP=0"
    echo "   IEXCIT(1)=$3 MODGRD=2 \$END"
    echo " \$FMOXYZ"; echo "$4"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nC 6\nO 8\nNE 10\n'; echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] || ! grep -q "EXECUTION OF KORVID TERMINATED NORMALLY" "$1.out"; then
    echo "FAIL: $1 ended with status $rc"; tail -15 "$1.out"; tail -3 "$1.err"; fail=1; return 1
  fi
}
energy() { awk -v l="$2" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); e = f[1]} END {print e}' "$1.out"; }

fmo opt OPTIMIZE 1,2 "$start"
run opt || exit 1
grep -q "EQUILIBRIUM GEOMETRY LOCATED" opt.out || { echo "FAIL: the search located no equilibrium geometry"; exit 1; }
# The located geometry: the coordinates printed after the search (angstrom), back in bohr.
located=$(awk '/EQUILIBRIUM GEOMETRY LOCATED/ {on=1} on && /COORDINATES OF ALL ATOMS ARE \(ANGS\)/ {rows=1; next}
  rows && NF == 5 && $2 ~ /^[0-9.]+$/ {printf "%s %d %.10f %.10f %.10f\n", $1, $2, $3 / 0.52917724924, $4 / 0.52917724924, $5 / 0.52917724924; if (++n == 5) exit}' opt.out)
[ "$(grep -c . <<<"$located")" -eq 5 ] || { echo "FAIL: no located coordinates in opt.out"; exit 1; }
# The search's last energy to all the digits of its last point's Eexc(2) (its own line has seven).
last=$(energy opt "Eexc   (2)=")
serch=$(awk '/NSERCH= *[0-9]+ +ENERGY=/ {e = $4} END {print e}' opt.out)
if [ -z "$last" ] || [ -z "$serch" ] || ! python3 -c "import sys; sys.exit(0 if abs($last - ($serch)) <= 1e-7 else 1)"; then
  echo "FAIL: the last point's Eexc(2) ${last:-missing} is not the search's last energy ${serch:-missing}"; fail=1
fi
fmo at_grad GRADIENT 1,2 "$located"
fmo at_energy ENERGY 1,2,1 "$located"
runs at_grad at_energy
for x in at_grad at_energy; do
  e=$(energy $x "Eexc   (2)=")
  if [ -z "$e" ] || [ -z "$last" ] || ! python3 -c "import sys; sys.exit(0 if abs($e - ($last)) <= 1e-8 else 1)"; then
    echo "FAIL: $x: Eexc(2) ${e:-missing} against the search's last energy ${last:-missing}"; fail=1
  fi
done
awk 'index($0, "no BSSE: G(2)") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' at_grad.out >at_grad.g
if ! python3 - at_grad.g <<'PY'
import sys
g = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
if len(g) != 5:
    print(f"{len(g)} gradient rows"); sys.exit(1)
worst = max(abs(x) for row in g[:4] for x in row)
if worst >= 1e-4:
    print(f"largest gradient component {worst:.2e}"); sys.exit(1)
PY
then echo "FAIL: G(2) at the located geometry is not below OPTTOL"; fail=1; fi

[ $fail -eq 0 ] && echo "fmo_tddft_optimize: all checks passed"
exit $fail
