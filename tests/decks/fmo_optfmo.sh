#!/usr/bin/env bash
# fmo_optfmo.sh ROOT BUILD: RUNTYP=OPTFMO on the water dimer in two fragments (6-31G, bohr,
# RESDIM=0, so the FMO2 energy and gradient are those of the plain dimer):
# - METHOD=HSSUPD, OPTTOL=1.0E-5 ends "Geometry optimisation converged in" at the energy of
#   korvid's own RHF optimisation of the dimer (RUNTYP=OPTIMIZE, OPTTOL=1.0E-5; 1e-7, found 3e-9);
# - the same run stopped after 6 steps (HESSIAN kept in a scratch directory) and continued from
#   its last printed geometry with the last punched $OPTRST group and HESS=READ: the continued run
#   reads both ("Successfully read optimisation restart data.", "Hessian was read successfully."),
#   its first point is the uninterrupted run's seventh (1e-8) and its second the eighth (1e-7: the
#   punched group holds 8 and 7 decimals), and it converges at the same energy (1e-7);
# - METHOD=CG with atom 1 frozen (IFREEZ 1,2,3): its coordinates are the same in every printed
#   geometry, the energy falls;
# - METHOD=LBFGS with LINSER=2: the energy falls and the run ends converged or at NSTEP.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmooptfmo
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
deck() {  # deck NAME RUNTYP UNITS SEARCH-GROUP ATOMS...
  local name=$1 runtyp=$2 units=$3 search=$4; shift 4
  {
    echo " \$CONTRL RUNTYP=$runtyp UNITS=$units NPRINT=-5 \$END"
    echo "$search"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    if [ "$runtyp" = OPTFMO ]; then
      echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,2,2,2 RESDIM=0 \$END"
      echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
      echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
    else
      echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"
    fi
  } >"$name.inp"
}
run() {  # run NAME
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
# energy NAME N: the energy of point N of an OPTFMO run (the last one without N).
energy() { awk -v n="${2:-}" '/^ NSERCH=/ {sub(/.*E=/, ""); if (n == "" || ++k == n) e=$1} END {print e}' "$1.out"; }
# same WHAT A B TOL and below WHAT A B: in awk (a start of python3 costs more CPU than the test);
# an empty or non-numeric value fails.
num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$'
same() {
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" -v num="$num" \
       'BEGIN { if (a !~ num || b !~ num) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
below() {
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v num="$num" 'BEGIN { if (a !~ num || b !~ num) exit 1; exit !(a + 0 < b + 0) }'; then
    echo "FAIL: $1: $2 is not below $3"; fail=1
  fi
}

deck plain OPTIMIZE BOHR " \$STATPT OPTTOL=1.0E-5 NSTEP=60 \$END" "$water_a" "$water_b"
deck hssupd OPTFMO BOHR " \$OPTFMO METHOD=HSSUPD OPTTOL=1.0E-5 \$END" "$water_a" "$water_b"
deck first OPTFMO BOHR " \$OPTFMO METHOD=HSSUPD OPTTOL=1.0E-5 NSTEP=6 \$END" "$water_a" "$water_b"
deck cg OPTFMO BOHR " \$OPTFMO METHOD=CG NSTEP=6 IFREEZ(1)=1,2,3 \$END" "$water_a" "$water_b"
deck lbfgs OPTFMO BOHR " \$OPTFMO METHOD=LBFGS LINSER=2 NSTEP=10 \$END" "$water_a" "$water_b"
for d in plain hssupd cg lbfgs; do run "$d"; done
mkdir -p keep
KORVID_SCRATCH=$PWD/keep run first

has hssupd "Geometry optimisation converged in"
has plain "EQUILIBRIUM GEOMETRY LOCATED"
eplain=$(awk '/FINAL RHF ENERGY IS/ {e=$5} END {print e}' plain.out)
same "HSSUPD against the plain RHF optimisation" "$(energy hssupd)" "$eplain" 1e-7

# The continued run: the last printed geometry (Angstrom) and the last punched $OPTRST.
has first "Geometry optimisation DID NOT converge in    6 steps."
python3 - <<'PY'
out = open("first.out").read().split("\n")
at = max(i for i, l in enumerate(out) if "Cartesian coordinates for NSERCH" in l)
rows = [l.split() for l in out[at + 1:at + 7]]
names = ["O", "H", "H", "O", "H", "H"]
geo = "\n".join(f"{n} {r[1]} {r[2]} {r[3]} {r[4]}" for n, r in zip(names, rows))
dat = open("first.dat").read().split("\n")
st = max(i for i, l in enumerate(dat) if l.strip() == "$OPTRST")
en = next(i for i in range(st, len(dat)) if dat[i].strip() == "$END")
inp = open("first.inp").read().replace("UNITS=BOHR", "UNITS=ANGS").replace("NSTEP=6", "HESS=READ")
a = inp.index(" $FMOXYZ\n") + len(" $FMOXYZ\n")
b = inp.index(" $END", a)
open("again.inp", "w").write(inp[:a] + geo + "\n" + inp[b:] + "\n".join(dat[st:en + 1]) + "\n")
PY
# The inverse Hessian file goes by the job's name.
cp keep/first.F38 keep/again.F38 2>/dev/null || { echo "FAIL: first left no HESSIAN file"; fail=1; }
KORVID_SCRATCH=$PWD/keep run again
has again "Successfully read optimisation restart data."
has again "Hessian was read successfully."
has again "Geometry optimisation converged in"
same "continued run, point 1 against point 7" "$(energy again 1)" "$(energy hssupd 7)" 1e-8
same "continued run, point 2 against point 8" "$(energy again 2)" "$(energy hssupd 8)" 1e-7
same "continued run, final energy" "$(energy again)" "$(energy hssupd)" 1e-7

# CG with atom 1 frozen.
n1=$(awk '/Cartesian coordinates for/ {getline; print $3, $4, $5}' cg.out | sort -u | wc -l)
nblocks=$(grep -c "Cartesian coordinates for" cg.out)
if [ "$nblocks" -lt 2 ] || [ "$n1" != 1 ]; then
  echo "FAIL: cg: atom 1 takes $n1 positions over $nblocks printed geometries"; fail=1
fi
has cg "NFRZ=     3"
below "CG lowers the energy" "$(energy cg)" "$(energy cg 1)"
below "LBFGS with a line search lowers the energy" "$(energy lbfgs)" "$(energy lbfgs 1)"
exit $fail
