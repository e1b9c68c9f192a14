#!/usr/bin/env bash
# fmo_cube_trimer.sh ROOT BUILD: the dense FMO3 cube (MODPRP=4, NBODY=3) of three hydrogen
# molecules (STO-3G, bohr, RESDIM=0, RITRIM 0,0,0,0, $SCF CONV=1.0E-09) against korvid's own plain
# RHF of the six atoms: with three fragments the one trimer holds every atom in no field, so the
# FMO3 density is the plain density. Checked on a $GRID of 57 x 46 x 63 points 0.25 bohr apart
# reaching 5 bohr beyond the atoms (the cube's cost is its points; the box of 7 bohr held 2.2 times
# as many for 3e-5 of an electron):
# - at four grid points the $CUBE3 value equals the plain deck's $ELDENS value (printed digits:
#   2e-5 relative, 1e-6 absolute); the FMO2 cube of the same run misses it at the first point by
#   far more (found 3e-4), so the trimer term is seen;
# - the density times the voxel volume sums to the 6 electrons (1e-3; found 2.7e-5 off);
# - 4 processes in two groups punch the same cube (2e-5 relative);
# - two layers, fragment 1 in layer 1, fragments 2 and 3 in layer 2 (the trimer in layer 1, its
#   pair 3,2 of layer 2 computed in layer 1 as well): with STO-3G in both layers the one-layer cube
#   at every point (1e-6; the pair's change counted in both layers, or the trimer without that
#   pair's change of its own layer, miss it); with layer 2 in 6-31G 6 electrons (1e-3), not the
#   STO-3G cube, and the same cube on 4 processes in two groups; the FMO3-RHF/FMO2-MP2 mode
#   (IXESP=64, layer 2 MP2, its SCF densities those of layer 1) the one-layer cube (1e-6).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocube3
fail=0

atoms="H 1 0.0 0.0 0.0
H 1 1.4 0.0 0.0
H 1 0.2 0.0 5.5
H 1 0.2 1.4 5.5
H 1 3.5 0.5 2.5
H 1 3.5 0.5 3.9"
fmo() {  # fmo NAME NBODY [FMO-WORDS LAYER-2-BASIS]: NBODY a number or "(1)=" and a list
  {
  cat <<EOD
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END
 \$SCF CONV=1.0E-09 \$END
$([ -z "${4:-}" ] && echo ' $BASIS GBASIS=STO NGAUSS=3 $END')
 \$FMOPRP MODPRP=4 \$END
 \$GRID ORIGIN(1)=-5.0,-5.0,-5.0 XVEC(1)=9.0,-5.0,-5.0
       YVEC(1)=-5.0,6.4,-5.0 ZVEC(1)=-5.0,-5.0,10.5
       SIZE=0.25 UNITS=BOHR MODGRD=1 \$END
 \$FMO    NFRAG=3 NBODY$([ "${2:0:1}" = "(" ] || echo =)$2 INDAT(1)=1,1,2,2,3,3 RESDIM=0 RITRIM(1)=0,0,0,0
   ${3:-} \$END
 \$FMOXYZ
$atoms
 \$END
 \$DATA
$1
C1
H 1
EOD
  [ -n "${4:-}" ] && printf ' STO 3\n\nH-2 1\n %s\n\n' "$4"
  echo " \$END"
  } >"$1.inp"
}
fmo cube3 3
fmo cube2 2
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' cube3.inp >cube3_groups.inp
fmo lay_same 3 "NLAYER=2 LAYER(1)=1,2,2" "STO 3"
fmo lay_bases 3 "NLAYER=2 LAYER(1)=1,2,2" "N31 6"
fmo x64 "(1)=3,2" "IXESP=64 NLAYER=2 LAYER(1)=1,2,2 MPLEVL(1)=0,2" "STO 3"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' lay_bases.inp >lay_bases_groups.inp
# The grid points (indices from 1 along x, y, z) and their coordinates.
pts="25,21,21 21,21,43 27,25,32 35,23,33"
cat >plain.inp <<EOD
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR \$END
 \$SCF CONV=1.0E-09 \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$ELDENS IEDEN=1 WHERE=POINTS \$END
 \$POINTS
 BOHR 4
 1.0 0.0 0.0
 0.0 0.0 5.5
 1.5 1.0 2.75
 3.5 0.5 3.0
 \$END
 \$DATA
plain
C1
$atoms
 \$END
EOD
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
}
deck_bg run cube3 1; deck_bg run cube2 1; deck_bg run plain 1; deck_wait
run cube3_groups 4
deck_bg run lay_same 1; deck_bg run lay_bases 1; deck_bg run x64 1; deck_wait
run lay_bases_groups 4

python3 - "$pts" <<'PY' || fail=1
import sys

def cube(f):
    l = open(f).read().splitlines()
    i = [k for k, s in enumerate(l) if s.startswith(" $CUBE")][-1]
    nat = int(l[i + 3].split()[0])
    n = [int(l[i + 4 + k].split()[0]) for k in range(3)]
    vol = 1.0
    for k in range(3):
        vol *= float(l[i + 4 + k].split()[1 + k])
    vals, k = [], i + 7 + nat
    while not l[k].startswith(" $END"):
        vals += [float(x) for x in l[k].split()]
        k += 1
    assert len(vals) == n[0] * n[1] * n[2]
    return l[i], l[i:i + 7 + nat], n, vol, vals

plain = {}
on = False
for s in open("plain.out"):
    on = on or "ELECTRON DENSITY" in s
    f = s.split()
    if on and len(f) == 5 and f[0].isdigit():
        plain[int(f[0])] = float(f[4])
bad = 0
label, head, n, vol, v = cube("cube3.dat")
_, _, _, _, v2 = cube("cube2.dat")
at = lambda p: (p[2] - 1) + n[2] * (p[1] - 1) + n[2] * n[1] * (p[0] - 1)
if label != " $CUBE3":
    print("FAIL: cube3 punches %s" % label); bad = 1
for k, p in enumerate(sys.argv[1].split(), 1):
    p = list(map(int, p.split(",")))
    want = plain.get(k, float("nan"))
    if not abs(v[at(p)] - want) <= 2e-5 * abs(want) + 1e-6:
        print("FAIL: FMO3 density at %s: %g against the plain %g" % (p, v[at(p)], want)); bad = 1
first = list(map(int, sys.argv[1].split()[0].split(",")))
if abs(v2[at(first)] - plain.get(1, 0)) < 1e-4:
    print("FAIL: the FMO2 density at %s is already the plain one: the check cannot see the trimer" % first); bad = 1
ne = sum(v) * vol
if abs(ne - 6) > 1e-3:
    print("FAIL: the FMO3 cube holds %.6f electrons, not 6" % ne); bad = 1
_, headg, _, _, vg = cube("cube3_groups.dat")
if headg != head or len(vg) != len(v) or any(abs(a - b) > 2e-5 * abs(a) + 1e-12 for a, b in zip(v, vg)):
    print("FAIL: 4 processes in two groups punch another FMO3 cube"); bad = 1
# Two layers: the trimer in layer 1 with its pair 3,2 of layer 2 computed there too.
_, _, _, _, vs = cube("lay_same.dat")
d = max(abs(a - b) for a, b in zip(vs, v))
if not d <= 1e-6:
    print("FAIL: the two-layer STO-3G FMO3 cube misses the one-layer one by %.3g e/bohr^3" % d); bad = 1
# The FMO3-RHF/FMO2-MP2 mode: the SCF densities of layer 2 are those of layer 1.
_, _, _, _, vx = cube("x64.dat")
d = max(abs(a - b) for a, b in zip(vx, v))
if not d <= 1e-6:
    print("FAIL: the FMO3-RHF/FMO2-MP2 cube misses the one-layer FMO3 one by %.3g e/bohr^3" % d); bad = 1
labelb, headb, _, _, vb = cube("lay_bases.dat")
ne = sum(vb) * vol
if labelb != " $CUBE3" or abs(ne - 6) > 1e-3:
    print("FAIL: the FMO3 cube with layer 2 in 6-31G is %s and holds %.6f electrons, not 6" % (labelb, ne)); bad = 1
if max(abs(a - b) for a, b in zip(vb, v)) < 1e-3:
    print("FAIL: layer 2 in 6-31G leaves the STO-3G FMO3 cube as it is: its basis is not seen"); bad = 1
_, headg, _, _, vg = cube("lay_bases_groups.dat")
if headg != headb or len(vg) != len(vb) or any(abs(a - b) > 2e-5 * abs(a) + 1e-12 for a, b in zip(vb, vg)):
    print("FAIL: 4 processes in two groups punch another two-layer FMO3 cube"); bad = 1
sys.exit(bad)
PY
exit $fail
