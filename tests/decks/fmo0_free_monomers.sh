#!/usr/bin/env bash
# fmo0_free_monomers.sh ROOT BUILD: RUNTYP=FMO0 and the FMO moments against identities with
# korvid's own plain and FMO runs (6-31G, bohr, $SCF CONV=1.0E-09):
# - FMO0 of the water dimer: each free monomer's energy is the RHF energy of that water alone as a
#   plain deck (1e-8), "Euncorr(0)=" their sum (1e-8), the dipoles of the table those of the plain
#   runs' property step (2e-5 Debye, the table's F9.5); the punch holds efmo0 and $FMOENM with the
#   same energies; on 2 processes and on 4 processes in two groups ($GPXJ NGROUP=2) the table and
#   the totals are printed the same; with MAXAOC=13 the run keeps the free-monomer density file
#   (unit 30): its directory and restart block (MODORB 0, no size check, layer 1, monomer stage 1,
#   next free physical record 4, layer 1's densities from record 1) and each water's record equal
#   to the packed density 2 C C^T of the occupied orbitals of that water's plain run (the punched
#   $VEC, 1e-6), on 4 processes in two groups in every process's own copy (1e-10); MAXAOC below a
#   monomer's basis, MAXAOC with IREST=2 and MAXAOC with two layers stop with their messages; an FMO2 run resumed from
#   that file (IREST=2) sweeps as the run whose monomers start from their free SCF (NGUESS=1):
#   the same first-sweep monomer energies, every sweep's maxD and maxE (1e-8) and E(2) (1e-8);
#   with MPLEVL=2 and $ELMOM IEMOM=3 each row holds the MP2 and
#   the RHF energy of the plain MP2 runs (1e-8), under it a "Q=" line and two "O=" lines, then the
#   "  corr", "uncorr" and "delta " totals, and efmo0 holds the four energies;
# - FMO0 of ethane cut at its C-C bond: each side is computed with a methyl cap on the carbon
#   across the bond; its energy equals the fragment's one-body energy in an FMO1 run of that capped
#   molecule written out (1e-8), the cap's hydrogens placed here from their description (2.0598
#   bohr from the carbon, 109.47 degrees from the bond, the first anti to the fragment's atom
#   nearest the bonded one, the others 120 degrees on); with MAXAOC=24 (the side receiving the bond
#   holds the detached carbon's functions too: 24) each side's record of the density file is fragment 1's last density in that FMO1 run's own file (1e-6);
#   in a continuum (C-PCM water, ICOMP=2) each side sits in ethane's own cavity with its cap, and
#   its energy equals its one-body energy in the FMO1/PCM run of the capped molecule given that
#   cavity in $PCMCAV (1e-8; found equal to the printed 1e-9; the continuum moves it by 7e-4 and
#   5.7e-3);
# - FMO2 of the water dimer with RESDIM=0 (the pair has no environment): "Dipole moment
#   D(xyz),DA(2)=" and the quadrupole lines equal the dimer's RHF moments from the property step
#   about the same centre of mass (1e-4 Debye and Buckingham); water with a neon 37 bohr away: the
#   FMO1 and FMO2 dipoles are the water's (5e-4 Debye: the neon's induced dipole in the water's
#   field is about 4e-5 Debye); FMO3 of a water trimer with no approximation (RESDIM=0, RITRIM
#   0,0,0,0: the trimer holds every atom in no field) gives the trimer's RHF dipole and quadrupole
#   as D(3) (1e-4), on 4 processes in two groups too, while D(2) lies away from it;
# - n-body Mulliken charges ($FMOPRP NPRINT=8 with the default point charges): FMO2 of the water
#   dimer with RESDIM=0 gives Q(2) equal to the dimer's RHF Mulliken charges (1e-6), Q(1) summing
#   to each water's charge 0 (1e-5), and the pair's Q(I->J) in the two-body table and the
#   charge-transfer summary equal to the electrons Q(2) moves onto fragment 2 (1e-4, the printed
#   digits); on 4 processes in two groups the charges are the same (1e-6); resumed from its
#   monomer energies (IREST=3, no monomer step) the run prints the same totals (1e-9) and, as its
#   monomers' moments and populations are not there, says so and prints no moment and no charges;
# - cubes (two hydrogen molecules, STO-3G, a $GRID box of 46 x 46 x 63 points 0.25 bohr apart
#   reaching 5 bohr beyond the atoms, 7 held 2.3 times the points): the FMO2 cube (RESDIM=0)
#   carries the header "DENSITY: full system, created by KORVID (FMO)." and the grid of $GRID; its
#   density times the voxel volume sums to the 4 electrons (1e-3; found 3.1e-5 off), and at four grid points (two near nuclei,
#   one between the molecules, one in the tail) it equals the plain dimer's $ELDENS density (to the
#   printed digits: 2e-5 relative, 1e-6 absolute); the FMO0 cube holds the sum of the free
#   monomers' densities (4 electrons, 1e-3) and at the same points equals the sum of the two
#   molecules' plain densities; without a three-dimensional $GRID the run stops with a message;
#   MODPRP=20 lays the
#   grid out itself: the atoms' van der Waals radii (H 1.2 angstrom) times GRDPAD 2.0 around them at
#   the default spacing 0.25 bohr gives 42 by 42 by 58 points from -4.5353 bohr (by hand:
#   int(extent/0.25 + 0.5)), and its cube still holds the 4 electrons (1e-3; found 2.0e-4 off);
#   in an FMO0 run that automatic dense grid is refused with its message; the FMO2 and FMO0 cubes
#   of 4 processes in two groups are those of one process (to the printed digits at every point).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmo0
fail=0

top() {  # top RUNTYP [NPRINT]: the plain decks print their property step
  echo " \$CONTRL RUNTYP=$1 UNITS=BOHR NPRINT=${2:--5} \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
neon="NE 10 0.0 0.0 37.0"

plain() {  # plain NAME ELMOM ATOMS...
  local name=$1 elmom=$2; shift 2
  { top ENERGY 7; [ -n "$elmom" ] && echo " \$ELMOM $elmom \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME RUNTYP FMO-WORDS INDAT EXTRA-GROUPS ATOMS...
  local name=$1 rt=$2 words=$3 indat=$4 extra=$5; shift 5
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "$rt"
    [ -n "$extra" ] && printf '%s\n' "$extra"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nC 6\nO 8\nNE 10\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
rhf() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out" | tail -1; }
# dipole NAME K: component K (1..4) of the last dipole line of the property step
dipole() { awk -v k="$2" '/DX +DY +DZ +\/D\/ +\(DEBYE\)/ {getline; v = $k} END {print v}' "$1.out"; }
quad() { awk -v k="$2" '/QXX +QYY +QZZ +QXY +QXZ +QYZ/ {getline; v = $k} END {print v}' "$1.out"; }
# row NAME I K: field K of fragment I's row of the zero-body table
row() {
  awk -v i="$2" -v k="$3" '/Zero-body FMO properties\./ {on = 1; next}
    on && $1 ~ ("^" i "\\(") {sub(/^ *[0-9]+\([^)]*\)/, ""); split($0, f, " "); print f[k]; exit}' "$1.out"
}
total0() { awk 'index($0, "Euncorr(0)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
# mom NAME LEVEL K: field K of the "Dipole moment D(xyz),DA(LEVEL)=" line (quadrupole: qmom)
mom() { awk -v n="$2" -v k="$3" 'index($0, "DA(" n ")=") {sub(/.*=/, ""); split($0, f, " "); v = f[k]} END {print v}' "$1.out"; }
qmom() {  # qmom NAME K: K 1..3 from the Q(XX,YY,ZZ) line, 4..6 from the next one
  awk -v k="$2" '/Quadrupole moment Q\(XX,YY,ZZ\)=/ {sub(/.*=/, ""); split($0, a, " "); getline; sub(/.*=/, "");
    split($0, b, " "); v = k <= 3 ? a[k] : b[k - 3]} END {print v}' "$1.out"
}
onebody() {  # onebody NAME I: fragment I's row of the one-body table
  awk -v i="$2" '/One-body FMO properties\./ {on = 1; next} on && $1 ~ ("^" i "\\(") {print $2; exit}' "$1.out" | tail -1
}
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
# table NAME: the zero-body table and the lines after it up to the punch
table() { sed -n '/Zero-body FMO properties\./,/Dipole moment D(xyz),DA(0)=/p' "$1.out"; }

# ---------------------------------------------------------------- Free waters
plain wa "" "$water_a"
plain wb "" "$water_b"
fmo free FMO0 "" "1,1,1,2,2,2" " \$FMOPRP MAXAOC=13 \$END" "$water_a" "$water_b"
cp free.inp free_np2.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' free.inp >free_groups.inp
fmo free_mp2 FMO0 "" "1,1,1,2,2,2" " \$ELMOM IEMOM=3 \$END" "$water_a" "$water_b"
sed -i 's/NPRINT=-5/NPRINT=-5 MPLEVL=2/' free_mp2.inp
for d in wa wb; do sed 's/RUNTYP=ENERGY/RUNTYP=ENERGY MPLEVL=2/' $d.inp >${d}_mp2.inp; done
fmo free_small FMO0 "" "1,1,1,2,2,2" " \$FMOPRP MAXAOC=12 \$END" "$water_a" "$water_b"
fmo free_irest FMO0 "" "1,1,1,2,2,2" " \$FMOPRP MAXAOC=13 IREST=2 \$END" "$water_a" "$water_b"
# Two layers (one basis in both): the file has no layout for them, the run stops.
fmo free_layers FMO0 "NLAYER=2 LAYER(1)=1,2" "1,1,1,2,2,2" " \$FMOPRP MAXAOC=13 \$END" "$water_a" "$water_b"
sed -i 's/^NE 10$/NE 10\nH-2 1\nO-2 8/' free_layers.inp
# FMO2 resumed from the free-monomer density file, and started from free monomers (NGUESS=1).
fmo from_free ENERGY "" "1,1,1,2,2,2" " \$FMOPRP IREST=2 \$END" "$water_a" "$water_b"
fmo guess_free ENERGY "" "1,1,1,2,2,2" " \$FMOPRP NGUESS=1 \$END" "$water_a" "$water_b"
fmo free_cube FMO0 "" "1,1,1,2,2,2" " \$FMOPRP MODPRP=4 \$END" "$water_a" "$water_b"

# ---------------------------------------------------------------- Moments of FMO runs
plain dimer "IEMOM=2" "$water_a" "$water_b"
fmo dimer2 ENERGY "RESDIM=0" "1,1,1,2,2,2" " \$ELMOM IEMOM=2 \$END" "$water_a" "$water_b"
plain water "" "$water_a"
fmo charges2 ENERGY "RESDIM=0" "1,1,1,2,2,2" " \$FMOPRP NPRINT=8 \$END" "$water_a" "$water_b"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' charges2.inp >charges2_groups.inp
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
plain trimer "IEMOM=2" "$water_a" "$water_b" "$water_c"
fmo fmo3 ENERGY "NBODY=3 RESDIM=0
  RITRIM(1)=0,0,0,0" "1,1,1,2,2,2,3,3,3" " \$ELMOM IEMOM=2 \$END" \
  "$water_a" "$water_b" "$water_c"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' fmo3.inp >fmo3_groups.inp
fmo far ENERGY "" "1,1,1,2" "" "$water_a" "$neon"

# ---------------------------------------------------------------- Capped ethane
# The hybrid-orbital set of fmo_energies.sh (Boys-localized methane, 6-31G carbon).
cat >hyb.txt <<'HYB'
 $FMOHYB
 C631 9 5
 1 0  -0.069673   0.187252  -0.000000  -0.000000
       0.378348   0.191016  -0.000000  -0.000000   0.192055
 0 1   1.005848   0.003937   0.000000  -0.000000
      -0.000000  -0.038595   0.000000  -0.000000  -0.000000
 0 1  -0.069673   0.187252  -0.178355   0.308919
      -0.126116   0.191016  -0.090536   0.156812  -0.064018
 0 1  -0.069673   0.187252   0.356709   0.000000
      -0.126116   0.191016   0.181071   0.000000  -0.064018
 0 1  -0.069673   0.187252  -0.178355  -0.308919
      -0.126116   0.191016  -0.090536  -0.156812  -0.064018
 $END
HYB
python3 - <<'EOF'
import math
A = 1.8897259886
eth = [(6, 0.000000, 0.000000, 0.000000), (1, 0.000000, 1.026720, 0.363000), (1, 0.889165, -0.513360, 0.363000),
       (1, -0.889165, -0.513360, 0.363000), (6, 0.000000, 0.000000, -1.540000), (1, 0.000000, -1.026720, -1.903000),
       (1, -0.889165, 0.513360, -1.903000), (1, 0.889165, 0.513360, -1.903000)]
# The capped molecules in a continuum keep the cavity of ethane itself: its spheres in $PCMCAV
# (angstrom, the default radii C 1.7 and H 1.2), three values a line (input lines end at column 80).
def values(name, v):
    return "   %s(1)=%s\n" % (name, ",\n     ".join(",".join(v[k:k + 3]) for k in range(0, len(v), 3)))
pcm = " $PCM SOLVNT=WATER IEF=-10 ICOMP=2 $END\n"
cavity = pcm.replace("ICOMP=2", "ICOMP=2 NESFP=8") + " $PCMCAV\n" + "".join(
    values(n, [repr(a[k]) for a in eth]) for n, k in (("XE", 1), ("YE", 2), ("ZE", 3))) + values(
    "RIN", ["1.7" if a[0] == 6 else "1.2" for a in eth]).rstrip("\n") + " $END\n"
eth = [(z, x * A, y * A, w * A) for z, x, y, w in eth]
hyb = open("hyb.txt").read()
def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def unit(a): n = math.sqrt(dot(a, a)); return [x / n for x in a]
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def line(z, p): return "%s %d %.10f %.10f %.10f" % ({1: "H", 6: "C"}[z], z, p[0], p[1], p[2])
def cap(own, carbon):
    # The own atoms, then the carbon across the bond and three hydrogens: 2.0598 bohr from it
    # (the library's 1.941999314 across and 0.6866004421 back along the bond), the first anti to
    # the own atom nearest the bonded one (the first own atom here), the others 120 degrees on.
    u = own[0][1:]
    c = carbon[1:]
    w = unit(sub(u, c))
    near = min(own[1:], key=lambda a: dot(sub(a[1:], u), sub(a[1:], u)))[1:]
    d = sub(near, u)
    perp = unit([d[i] - dot(d, w) * w[i] for i in range(3)])
    e1 = [-x for x in perp]
    e2 = cross(w, e1)
    hs = []
    for k in range(3):
        t = 2 * math.pi * k / 3
        hs.append([c[i] - 0.6866004421 * w[i] + 1.941999314 * (math.cos(t) * e1[i] + math.sin(t) * e2[i])
                   for i in range(3)])
    return own + [carbon] + [(1,) + tuple(h) for h in hs]
def deck(name, runtyp, atoms, indat, bonds, extra="", groups=""):
    with open(name + ".inp", "w") as f:
        f.write(" $CONTRL RUNTYP=%s UNITS=BOHR NPRINT=-5 $END\n $SCF CONV=1.0E-09 $END\n" % runtyp)
        f.write(" $BASIS GBASIS=N31 NGAUSS=6 $END\n" + groups)
        f.write(" $FMO NFRAG=2 %s INDAT(1)=%s $END\n" % (extra, indat))
        f.write(" $FMOXYZ\n" + "".join(line(a[0], a[1:]) + "\n" for a in atoms) + " $END\n")
        f.write(hyb)
        f.write(" $FMOBND\n %s C631 C631\n $END\n" % bonds)
        f.write(" $DATA\n%s\nC1\nH 1\nC 6\n $END\n" % name)
deck("cut0", "FMO0", eth, "1,1,1,1,2,2,2,2", "-1 5")
# Capping fragment 1: its own methyl, the cap on the second carbon; the bond as before.
deck("capped1", "ENERGY", cap(eth[0:4], eth[4]), "1,1,1,1,2,2,2,2", "-1 5", "NBODY=1")
# Capping fragment 2: its methyl first; the cap carbon is the detached atom of the bond.
deck("capped2", "ENERGY", cap(eth[4:8], eth[0]), "1,1,1,1,2,2,2,2", "-5 1", "NBODY=1")
# In a continuum: the free monomers in ethane's cavity, against the capped molecules in it.
deck("cut0_pcm", "FMO0", eth, "1,1,1,1,2,2,2,2", "-1 5", groups=pcm)
deck("capped1_pcm", "ENERGY", cap(eth[0:4], eth[4]), "1,1,1,1,2,2,2,2", "-1 5", "NBODY=1", cavity)
deck("capped2_pcm", "ENERGY", cap(eth[4:8], eth[0]), "1,1,1,1,2,2,2,2", "-5 1", "NBODY=1", cavity)
EOF
[ -s cut0.inp ] || { echo "FAIL: the capped decks were not written"; fail=1; }
sed -i 's/^ \$FMO / $FMOPRP MAXAOC=24 $END\n $FMO /' cut0.inp

# ---------------------------------------------------------------- Cubes
h2a="H 1 0.0 0.0 0.0
H 1 1.4 0.0 0.0"
h2b="H 1 0.2 0.0 5.5
H 1 0.2 1.4 5.5"
grid=" \$GRID ORIGIN(1)=-5.0,-5.0,-5.0 XVEC(1)=6.4,-5.0,-5.0
       YVEC(1)=-5.0,6.4,-5.0 ZVEC(1)=-5.0,-5.0,10.5
       SIZE=0.25 UNITS=BOHR MODGRD=1 \$END"
# The four grid points (indices from 1 along x, y, z) and their coordinates.
pts="25,21,21 21,21,43 27,25,32 12,32,52"
xyz=" \$POINTS
 BOHR 4
 1.0 0.0 0.0
 0.0 0.0 5.5
 1.5 1.0 2.75
 -2.25 2.75 7.75
 \$END"
fmo cube2 ENERGY "RESDIM=0" "1,1,2,2" " \$FMOPRP MODPRP=4 \$END
$grid" "$h2a" "$h2b"
fmo cube0 FMO0 "" "1,1,2,2" " \$FMOPRP MODPRP=4 \$END
$grid" "$h2a" "$h2b"
fmo cube_auto ENERGY "RESDIM=0" "1,1,2,2" " \$FMOPRP MODPRP=20 \$END" "$h2a" "$h2b"
fmo cube0_auto FMO0 "" "1,1,2,2" " \$FMOPRP MODPRP=20 \$END" "$h2a" "$h2b"
fmo cube_nogrid ENERGY "" "1,1,2,2" " \$FMOPRP MODPRP=4 \$END" "$h2a" "$h2b"
hplain() {  # hplain NAME ATOMS...: a plain STO-3G deck with the densities at the four points
  local name=$1; shift
  { echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR \$END"; echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"; echo " \$ELDENS IEDEN=1 WHERE=POINTS \$END"; echo "$xyz"
    echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
hplain h2pair "$h2a" "$h2b"
hplain h2a "$h2a"
hplain h2b "$h2b"
for d in cube2 cube0; do sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' $d.inp >${d}_groups.inp; done
for d in cube2 cube0 cube2_groups cube0_groups cube_auto cube0_auto cube_nogrid; do sed -i 's/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3/' $d.inp; done
# cubeval PUNCH I1,I2,I3...: the value at each grid point of the punch's $CUBE, one a line; "sum"
# instead of a point gives the density times the voxel volume summed over the grid. One python3
# start for all of a cube's values (a start costs a quarter of a CPU-second).
cubeval() {
  python3 - "$@" <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
i = [k for k, l in enumerate(lines) if l.startswith(" $CUBE")][-1]
nat = int(lines[i + 3].split()[0])
n = [int(lines[i + 4 + k].split()[0]) for k in range(3)]
step = [float(lines[i + 4 + k].split()[1 + k]) for k in range(3)]
vals, k = [], i + 7 + nat
while not lines[k].startswith(" $END"):
    vals += [float(x) for x in lines[k].split()]
    k += 1
assert len(vals) == n[0] * n[1] * n[2]
for what in sys.argv[2:]:
    if what == "sum":
        print(repr(sum(vals) * step[0] * step[1] * step[2]))
    else:
        a, b, c = map(int, what.split(","))
        print(repr(vals[(c - 1) + n[2] * (b - 1) + n[2] * n[1] * (a - 1)]))
PY
}
pdens() { awk -v k="$2" '/ELECTRON DENSITY/ {on = 1} on && $1 == k && NF == 5 {v = $5} END {print v}' "$1.out"; }
# near A B: |A - B| <= 2e-5 |B| + 1e-6
num_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
near() {
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" "$num_awk"'
      BEGIN { if (!num(a) || !num(b)) exit 1; d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(d <= 2e-5 * m + 1e-6) }'; then
    echo "FAIL: $1: $2 against $3"; fail=1
  fi
}

# Three short runs that nothing waits for, beside the others.
deck_bg run free_small 1 may_stop
deck_bg run free_irest 1 may_stop
deck_bg run free_layers 1 may_stop
( fail=0; run guess_free 1; exit $fail ) &
short=$!
for d in wa wb wa_mp2 wb_mp2 trimer free_mp2 free free_cube dimer dimer2 water far cut0 capped1 \
         capped2 cut0_pcm capped1_pcm capped2_pcm cube2 cube0 cube_auto cube0_auto cube_nogrid h2pair h2a h2b; do
  case $d in
    free_cube|cube_nogrid|cube0_auto) run $d 1 may_stop ;;
    free|cut0|capped1|capped2) KORVID_SCRATCH=$PWD/scr_$d run $d 1 ;;  # their files are read below
    *) run $d 1 ;;
  esac
done
mkdir -p scr_from_free
cp scr_free/free.F30 scr_from_free/from_free.F40 2>/dev/null
KORVID_SCRATCH=$PWD/scr_from_free run from_free 1
wait "$short" || fail=1
deck_wait
run free_np2 2
run fmo3 1
run fmo3_groups 4
run charges2 1
run charges2_groups 4
# The same run resumed at the pairs, on the files of a first run of the same name.
mkdir -p scr_rst
cp charges2.inp resumed.inp
KORVID_SCRATCH=$PWD/scr_rst "$root/korvid-run" resumed.inp 1 >resumed_first.out 2>&1 || { echo "FAIL: resumed first run"; fail=1; }
{ sed 's/ \$FMOPRP NPRINT=8 \$END/ $FMOPRP NPRINT=8 IREST=3 $END/' charges2.inp; sed -n '/\$FMOENM/,/\$END/p' resumed.dat; } >resumed2.inp
mv resumed2.inp resumed.inp
KORVID_SCRATCH=$PWD/scr_rst "$root/korvid-run" resumed.inp 1 >resumed.out 2>&1 || { echo "FAIL: resumed run"; fail=1; }
run cube2_groups 4
run cube0_groups 4
KORVID_SCRATCH=$PWD/scr_free_groups run free_groups 4

# Free waters: energies, sum, dipoles.
same "free water 1" "$(row free 1 1)" "$(rhf wa)" 1e-8
same "free water 2" "$(row free 2 1)" "$(rhf wb)" 1e-8
sum=$(python3 -c "print(repr($(rhf wa) + $(rhf wb)))" 2>/dev/null)
same "Euncorr(0)" "$(total0 free)" "$sum" 1e-8
for k in 1 2 3; do
  same "free water 1 dipole $k" "$(row free 1 $((k + 1)))" "$(dipole wa $k)" 2e-5
  same "free water 2 dipole $k" "$(row free 2 $((k + 1)))" "$(dipole wb $k)" 2e-5
done
has free "Zero-body FMO driver."
# Correlated free monomers.
mp2() { awk '/E\(MP2\)=/ {v = $2} END {print v}' "$1.out"; }
same "free MP2 water 1" "$(row free_mp2 1 1)" "$(mp2 wa_mp2)" 1e-8
same "free MP2 water 2" "$(row free_mp2 2 1)" "$(mp2 wb_mp2)" 1e-8
same "free MP2 water 1, SCF" "$(row free_mp2 1 2)" "$(rhf wa_mp2)" 1e-8
same "free MP2 water 2, SCF" "$(row free_mp2 2 2)" "$(rhf wb_mp2)" 1e-8
same "free MP2 dipole" "$(row free_mp2 2 4)" "$(row free 2 3)" 1e-5
has free_mp2 "                          Ecorr           Euncorr       DX       DY       DZ"
has free_mp2 "Total energy of the molecule: E  corr(0)="
has free_mp2 "Total energy of the molecule: Edelta (0)="
has free_mp2 "Octopole moment O(XXX,XXY,XXZ,XYY)="
nq=$(sed -n '/Zero-body FMO properties/,/Total energy/p' free_mp2.out | grep -c '^        Q=')
no=$(sed -n '/Zero-body FMO properties/,/Total energy/p' free_mp2.out | grep -c '^        O=')
[ "$nq" = 2 ] && [ "$no" = 2 ] || { echo "FAIL: free_mp2: $nq Q= and $no O= lines for two fragments"; fail=1; }
n4=$(awk '/efmo0\(1\)=/ {getline; print NF; exit}' free_mp2.dat)
[ "$n4" = 4 ] || { echo "FAIL: free_mp2: efmo0 holds $n4 values, not 4"; fail=1; }
has free "Free monomer:            2"
# The punch: efmo0 with both energies, and one $FMOENM line per water.
punch=free.dat
[ -f "$punch" ] || punch=$(ls ./*free*.dat 2>/dev/null | head -1)
if [ -z "$punch" ] || [ ! -f "$punch" ]; then
  echo "FAIL: free: no punch file"; fail=1
else
  p1=$(awk '/^ \$fmoprp/ {on = 1} on && /efmo0\(1\)=/ {getline; print $1; exit}' "$punch")
  p2=$(awk '/^ \$fmoprp/ {on = 1} on && /efmo0\(1\)=/ {getline; print $2; exit}' "$punch")
  same "punched efmo0(1)" "$p1" "$(rhf wa)" 1e-9
  same "punched efmo0(2)" "$p2" "$(rhf wb)" 1e-9
  # The last $FMOENM of the punch is the run's table (the free monomers' calls punch one line each).
  e2=$(awk '/\$FMOENM/ {n = 0; on = 1; next} on && /\$END/ {on = 0} on {n++; if ($1 == 2) v = $3} END {print v}' "$punch")
  same "punched \$FMOENM of water 2" "$e2" "$(rhf wb)" 1e-9
fi
# The same table on 2 processes and on 4 in two groups: the same words, and the same numbers to
# one unit of their last printed digit (a sum over processes may round the other way, and a zero
# may come out as -0.00000).
sametable() {
  python3 - "$1" "$2" <<'PY'
import re, sys
a, b = (open(f).read().split() for f in sys.argv[1:3])
num = re.compile(r"^-?\d+\.(\d+)$")
ok = len(a) == len(b) and len(a) > 0
for x, y in zip(a, b) if ok else []:
    m = num.match(x)
    if m and num.match(y):
        ok = ok and abs(float(x) - float(y)) <= 1.01 * 10 ** -len(m.group(1))
    else:
        ok = ok and x == y
sys.exit(0 if ok else 1)
PY
}
table free >free.table
for d in free_np2 free_groups; do
  table $d >$d.table
  if ! sametable free.table $d.table; then
    echo "FAIL: $d prints another table than free:"; diff free.table $d.table | head -10; fail=1
  fi
done

# The free-monomer density file (MAXAOC): record 1 the directory and after its 4N+1 entries the
# restart block; monomer i's packed density at record 1+i.
python3 - scr_free/free.F30 wa.dat wb.dat scr_cut0/cut0.F30 scr_capped1/capped1.F40 scr_capped2/capped2.F40 \
  scr_free_groups/free_groups.F30.* <<'PY' || fail=1
import struct, sys
P = 2048  # words of a physical record
def load(path):
    try:
        return open(path, "rb").read()
    except OSError:
        print("FAIL: no file", path); return b""
def ints(b, n):
    return struct.unpack("<%di" % n, b[:4 * n]) if len(b) >= 4 * n else (0,) * n
def record(b, rec, nw):
    phys = ints(b, rec)[rec - 1]
    at = (phys - 1) * P * 8
    return struct.unpack("<%dd" % nw, b[at:at + 8 * nw]) if phys >= 1 and len(b) >= at + 8 * nw else None
def vec_density(path, n, nocc):  # 2 C C^T of the occupied orbitals of the punched $VEC, packed
    lines = open(path).read().splitlines()
    k = max(i for i, l in enumerate(lines) if l.startswith(" $VEC"))
    c = {}
    for l in lines[k + 1:]:
        if l.startswith(" $END"): break
        c.setdefault(int(l[:2]), []).extend(float(l[5 + 15 * m:20 + 15 * m]) for m in range((len(l.rstrip()) - 5) // 15))
    return [sum(2 * c[o][i] * c[o][j] for o in range(1, nocc + 1)) for i in range(n) for j in range(i + 1)]
bad = 0
def close(what, a, b, tol):
    global bad
    if a is None or b is None or len(a) != len(b):
        print("FAIL: %s: record missing or of another length" % what); bad = 1; return
    d = max(abs(x - y) for x, y in zip(a, b))
    if d > tol:
        print("FAIL: %s: off by %.3g (tolerance %g)" % (what, d, tol)); bad = 1
free, cut0 = load(sys.argv[1]), load(sys.argv[4])
# Two waters: 9 records; the block: MODORB 0, no basis-size check, layer 1, the monomer stage 1,
# the next free physical record 4 (after the directory and the two monomers), layer 1's densities
# from record 1.
if ints(free, 15)[0] != 1 or ints(free, 15)[9:15] != (0, 0, 1, 1, 4, 1):
    print("FAIL: free.F30: directory and restart block", ints(free, 15)); bad = 1
for i in (1, 2):  # the plain water's density (the punch's $VEC has 8 digits)
    close("free water %d density record" % i, record(free, 1 + i, 91), vec_density(sys.argv[1 + i], 13, 5), 1e-6)
# Capped ethane: each side's record is fragment 1's last density in the FMO1 run of its capped
# molecule (that run's file: the bank base of layer 1 after its 4*2+1 directory entries).
for side, nw in ((1, 120), (2, 300)):  # 15 and 24 basis functions
    cap = load(sys.argv[4 + side])
    base = ints(cap, 15)[14]
    close("capped ethane side %d density record" % side, record(cut0, 1 + side, nw), record(cap, base + 1, nw), 1e-6)
# Four processes in two groups: every process's own copy holds both records (each group computed
# one) and the same block.
groups = sys.argv[7:]
if len(groups) != 4:
    print("FAIL: free_groups: %d copies of the file, not 4" % len(groups)); bad = 1
for g in groups:
    b = load(g)
    if ints(b, 15)[9:15] != ints(free, 15)[9:15]:
        print("FAIL: %s: restart block" % g, ints(b, 15)[9:15]); bad = 1
    for i in (1, 2):
        close("%s record %d" % (g, 1 + i), record(b, 1 + i, 91), record(free, 1 + i, 91), 1e-10)
sys.exit(bad)
PY
has free_small "Free monomer           1 has          13 basis functions, more than MAXAOC=          12"
has free_irest "The free-monomer density file (MAXAOC) of a zero-body run cannot be written in a restart (IREST=2)."
has free_layers "The free-monomer density file (MAXAOC) of a zero-body run needs one layer, not NLAYER=           2"
if grep -q "Zero-body FMO properties" free_layers.out; then echo "FAIL: free_layers ran on past the stop"; fail=1; fi
# Resumed from the file, the monomer sweeps are those of a run whose monomers start from their
# free SCF: the same first-sweep energies in the free monomers' field, the same steps, the same E(2).
# sweeps NAME: the first-sweep monomer lines (fragment, EFMO) and each sweep's line (converged
# count, maxD, maxE), as numbers.
sweeps() {
  grep -E "^ (Iter=  1 iFrag=|FMO iter )" "$1.out" | sed 's/, DD=.*//; s/maxE/maxE /' | tr -c '0-9.\n-' ' '
}
has from_free "Monomer restart dens record is"
python3 - <(sweeps from_free) <(sweeps guess_free) <<'PY' || { echo "FAIL: the sweeps resumed from the free-monomer file are not those from free monomers"; fail=1; }
import sys
a, b = ([[float(x) for x in l.split()] for l in open(f) if l.strip()] for f in sys.argv[1:3])
ok = len(a) == len(b) and len(a) >= 4 and all(len(x) == len(y) for x, y in zip(a, b))
ok = ok and all(abs(u - v) <= 1e-8 for x, y in zip(a, b) for u, v in zip(x, y))
sys.exit(0 if ok else 1)
PY
e2() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
same "E(2) resumed from the free-monomer file" "$(e2 from_free)" "$(e2 guess_free)" 1e-8
# MODPRP=4 in a zero-body run makes the summed cube; free_cube has no $GRID.
has free_cube "An FMO density cube needs a three-dimensional \$GRID (ORIGIN, XVEC, YVEC and ZVEC)."

# Cubes.
if grep -qF " \$CUBE2" cube2.dat && grep -qF " DENSITY: full system, created by KORVID (FMO)." cube2.dat; then
  c2=($(cubeval cube2.dat sum $pts)) c0=($(cubeval cube0.dat sum $pts))
  same "cube electrons, FMO2" "${c2[0]:-}" 4 1e-3
  same "cube electrons, FMO0" "${c0[0]:-}" 4 1e-3
  grep -qF "   46    0.250000    0.000000    0.000000" cube2.dat || { echo "FAIL: cube2: the first axis is not that of \$GRID"; fail=1; }
  grep -qF "   63    0.000000    0.000000    0.250000" cube2.dat || { echo "FAIL: cube2: the third axis is not that of \$GRID"; fail=1; }
  grep -qF " \$CUBE0" cube0.dat || { echo "FAIL: cube0: no \$CUBE0 group"; fail=1; }
  k=0
  for p in $pts; do
    k=$((k + 1))
    near "FMO2 density at $p" "${c2[$k]:-}" "$(pdens h2pair $k)"
    free_sum=$(awk -v a="$(pdens h2a $k)" -v b="$(pdens h2b $k)" "$num_awk"' BEGIN { if (num(a) && num(b)) printf "%.17g\n", a + b }')
    near "FMO0 density at $p" "${c0[$k]:-}" "$free_sum"
  done
else
  echo "FAIL: cube2 punches no full-system \$CUBE2 group"; fail=1
fi
has cube_nogrid "An FMO density cube needs a three-dimensional \$GRID (ORIGIN, XVEC, YVEC and ZVEC)."
for d in cube2 cube0; do
  python3 - $d.dat ${d}_groups.dat <<'PY' || { echo "FAIL: ${d}_groups punches another cube than $d"; fail=1; }
import sys
def cube(f):
    lines = open(f).read().splitlines()
    i = [k for k, l in enumerate(lines) if l.startswith(" $CUBE")][-1]
    k = i + 7 + int(lines[i + 3].split()[0])
    head, vals = lines[i:k], []
    while not lines[k].startswith(" $END"):
        vals += [float(x) for x in lines[k].split()]
        k += 1
    return head, vals
(ha, a), (hb, b) = cube(sys.argv[1]), cube(sys.argv[2])
sys.exit(0 if ha == hb and len(a) == len(b) and all(abs(x - y) <= 2e-5 * abs(x) + 1e-12 for x, y in zip(a, b)) else 1)
PY
done
# The automatic grid.
want=$(python3 -c "
r = 2.0 * 1.2 / 0.52917724924
ext = [(1.4 + 2 * r), (1.4 + 2 * r), (5.5 + 2 * r)]
print(' '.join(str(int(e / 0.25 + 0.5)) for e in ext), '%.4f' % -r)")
got=$(awk '/SIZE= +0.2500 bohr,/ {print $4, $6, $8}' cube_auto.out)
[ "$got" = "${want% *}" ] || { echo "FAIL: cube_auto: grid of $got points, by hand ${want% *}"; fail=1; }
has cube_auto "Grid is from     ${want##* }"
[ -f cube_auto.dat ] && same "cube electrons, automatic grid" "$(cubeval cube_auto.dat sum)" 4 1e-3
has cube0_auto "Automatic non-sparse grid is not programmed for FMO0. Remove 16 from modprp."

# FMO2 moments of two waters (RESDIM=0) against the dimer's.
for k in 1 2 3 4; do same "FMO2 dipole $k" "$(mom dimer2 2 $k)" "$(dipole dimer $k)" 1e-4; done
for k in 1 2 3 4 5 6; do same "FMO2 quadrupole $k" "$(qmom dimer2 $k)" "$(quad dimer $k)" 1e-4; done
# n-body charges against the dimer's Mulliken charges.
nq() {  # nq NAME ATOM N: Q(N) of the atom in the n-body charge table
  awk -v a="$2" -v n="$3" '/atomic charges Q\(n\)/ {on = 1; next} on && $1 == a && $3 ~ /^[0-9]+\.0$/ {print $(3 + n); exit}' "$1.out"
}
mull() { awk -v a="$2" '/TOTAL MULLIKEN AND LOWDIN/ {on = 1; next} on && $1 == a {print $4; exit}' "$1.out"; }
for d in charges2 charges2_groups; do
  for a in 1 2 3 4 5 6; do same "$d Q(2) of atom $a" "$(nq $d $a 2)" "$(mull dimer $a)" 1e-6; done
  s1=$(python3 -c "import sys; print(sum(map(float, sys.argv[1:])))" $(nq $d 1 1) $(nq $d 2 1) $(nq $d 3 1) 2>/dev/null)
  same "$d Q(1) of water 1" "$s1" 0 1e-5
done
# (Each group's master prints the summary: the tables are read from the one-process run.)
for d in charges2; do
  s2=$(python3 -c "import sys; print(-sum(map(float, sys.argv[1:])))" $(nq $d 4 2) $(nq $d 5 2) $(nq $d 6 2) 2>/dev/null)
  row_q=$(awk '/I    J DL  Z    R   Q\(I->J\)/ {getline; getline; print $6; exit}' $d.out)
  same "$d Q(2->1) of the two-body table" "$row_q" "$s2" 1e-4
  ct2=$(awk '/Charge transfer for each fragment:/ {on = 1} on && $1 == 2 && $4 == "=" {print $3; exit}' $d.out)
  same "$d DeltaQ of fragment 2" "$ct2" "$(python3 -c "print(-float('$s2'))" 2>/dev/null)" 1e-4
done
has charges2 "Total amount of absolute transf. charge ="
for n in 1 2; do
  same "resumed E($n)" "$(awk -v n=$n 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); v = $1} END {print v}' resumed.out)" \
    "$(awk -v n=$n 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); v = $1} END {print v}' resumed_first.out)" 1e-9
done
has resumed "No moments, density cubes or n-body charges in a restart without the monomer step."
! grep -q 'DA(\|atomic charges Q(n)' resumed.out || { echo "FAIL: resumed prints moments or charges"; fail=1; }

# The water trimer at three bodies.
# (Each group's master prints the summary, so the quadrupole lines are read from the one-process
# run only.)
for d in fmo3 fmo3_groups; do
  for k in 1 2 3 4; do same "$d D(3) $k" "$(mom $d 3 $k)" "$(dipole trimer $k)" 1e-4; done
done
for d in fmo3; do
  for k in 1 2 3 4 5 6; do
    q=$(awk -v k="$k" '/Quadrupole moment Q\(XX,YY,ZZ\)=/ {n++; sub(/.*=/, ""); split($0, a, " "); getline; sub(/.*=/, "");
      split($0, b, " "); if (n == 3) v = k <= 3 ? a[k] : b[k - 3]} END {print v}' $d.out)
    same "$d Q(3) $k" "$q" "$(quad trimer $k)" 1e-4
  done
done
d2=$(mom fmo3 2 4) d3=$(mom fmo3 3 4)
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) > 1e-3 else 1)" "$d2" "$d3" 2>/dev/null ||
  { echo "FAIL: fmo3: |D(2)| $d2 is not away from |D(3)| $d3"; fail=1; }
# Water and a far neon: the water's dipole at both levels.
for k in 1 2 3 4; do
  same "FMO1 dipole $k, water and neon" "$(mom far 1 $k)" "$(dipole water $k)" 5e-4
  same "FMO2 dipole $k, water and neon" "$(mom far 2 $k)" "$(dipole water $k)" 5e-4
done

# Capped ethane: each side's free energy is its one-body energy in the capped molecule.
same "capped side 1" "$(row cut0 1 1)" "$(onebody capped1 1)" 1e-8
same "capped side 2" "$(row cut0 2 1)" "$(onebody capped2 1)" 1e-8
for s in 1 2; do
  same "capped side $s in a continuum" "$(row cut0_pcm $s 1)" "$(onebody capped${s}_pcm 1)" 1e-8
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) > 1e-4 else 1)" \
    "$(row cut0_pcm $s 1)" "$(row cut0 $s 1)" 2>/dev/null ||
    { echo "FAIL: cut0_pcm: the continuum does not change side $s's energy"; fail=1; }
done
has cut0 "Free monomer    1, ibdg=    1, icap= 1, natc= 4"
has cut0 "Free monomer    2, ibdg=    1, icap= 1, natc= 4"

exit $fail
