#!/usr/bin/env bash
# fmo_cube_layers.sh ROOT BUILD: dense FMO2 cubes (MODPRP=4) of two-layer runs of three hydrogen
# molecules (bohr, RESDIM=0, $SCF CONV=1.0E-09) against korvid's own one-layer runs. The cube of
# several layers holds every monomer's density of its highest layer and each pair's change of the
# one layer that computes it (the lower layer of its two fragments), so it is the whole system's.
# Checked on a $GRID of 52 x 45 x 59 points 0.3 bohr apart:
# - fragments 1 and 2 in layer 2, fragment 3 in layer 1 only, both layers STO-3G: the one-layer
#   STO-3G cube at every point (1e-6 e/bohr^3); the pair of 1 and 2 counted in both layers, or the
#   mixed pairs or fragment 3 lost (the last layer's n-mers alone), miss it;
# - every fragment in layer 2, layer 1 STO-3G, layer 2 6-31G: the one-layer 6-31G cube at every
#   point (1e-6; layer 1's monomers or pairs kept beside layer 2's miss it), 6 electrons (the
#   density times the voxel volume, 1e-3), and not the STO-3G cube (layer 2's basis is seen);
# - that run on 4 processes in two groups punches the same cube text as on one;
# - sparse cubes (MODPRP=8) of the STO-3G two-layer run: the one-layer $SCUBE1 and $SCUBE2 (the
#   same boxes, values to the printed digits, 2e-5 relative + 1e-6), the boxes carrying the
#   fragments' layers 2, 2, 1.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocubel
fail=0

fmo() {  # fmo NAME FMOKEYS BASIS1 [BASIS2]: the basis lines of the library atoms of layers 1 and 2
  {
    cat <<EOD
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END
 \$SCF CONV=1.0E-09 \$END
 \$FMOPRP MODPRP=4 \$END
 \$GRID ORIGIN(1)=-6.0,-6.0,-6.0 XVEC(1)=9.3,-6.0,-6.0
       YVEC(1)=-6.0,7.2,-6.0 ZVEC(1)=-6.0,-6.0,11.4
       SIZE=0.3 UNITS=BOHR MODGRD=1 \$END
 \$FMO    NFRAG=3 NBODY=2 INDAT(1)=1,1,2,2,3,3 RESDIM=0
   $2 \$END
 \$FMOXYZ
H 1 0.0 0.0 0.0
H 1 1.4 0.0 0.0
H 1 0.2 0.0 5.5
H 1 0.2 1.4 5.5
H 1 3.5 0.5 2.5
H 1 3.5 0.5 3.9
 \$END
 \$DATA
$1
C1
H 1
 $3

EOD
    [ -n "${4:-}" ] && printf 'H-2 1\n %s\n\n' "$4"
    echo " \$END"
  } >"$1.inp"
}
fmo one "" "STO 3"
fmo one631 "" "N31 6"
fmo same "NLAYER=2 LAYER(1)=2,2,1" "STO 3" "STO 3"
fmo bases "NLAYER=2 LAYER(1)=2,2,2" "STO 3" "N31 6"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' bases.inp >bases_groups.inp
sed 's/MODPRP=4/MODPRP=8/' one.inp >one_sparse.inp
sed 's/MODPRP=4/MODPRP=8/' same.inp >same_sparse.inp
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
  [ -s "$1.dat" ] || { echo "FAIL: $1 punched nothing"; fail=1; }
}
deck_bg run one 1; deck_bg run one631 1; deck_bg run same 1; deck_bg run bases 1; deck_wait
deck_bg run bases_groups 4; deck_bg run one_sparse 1; deck_bg run same_sparse 1; deck_wait
for n in same bases; do
  grep -q "Monomer SCF for layer 2 converged" $n.out || { echo "FAIL: layer 2 of the $n run did not converge"; fail=1; }
done

python3 - <<'PY' || fail=1
import sys

def cube(f):
    l = open(f).read().splitlines()
    i = [k for k, s in enumerate(l) if s.startswith(" $CUBE")][-1]
    nat = int(l[i + 3].split()[0])
    n = [int(l[i + 4 + k].split()[0]) for k in range(3)]
    vol = 1.0
    for k in range(3):
        vol *= float(l[i + 4 + k].split()[1 + k])
    end = next(k for k in range(i, len(l)) if l[k].startswith(" $END"))
    vals = [float(x) for s in l[i + 7 + nat:end] for x in s.split()]
    assert len(vals) == n[0] * n[1] * n[2], (f, len(vals), n)
    return l[i:end + 1], vol, vals

bad = 0
_, vol, v1 = cube("one.dat")
_, _, v6 = cube("one631.dat")
texts, _, vs = cube("same.dat")
textb, _, vb = cube("bases.dat")
textg, _, _ = cube("bases_groups.dat")
if texts[0] != " $CUBE2" or textb[0] != " $CUBE2":
    print("FAIL: the two-layer cubes are labelled %s and %s, not $CUBE2" % (texts[0], textb[0])); bad = 1
for name, v, ref, what in (("two layers of STO-3G", vs, v1, "STO-3G"), ("layer 2 in 6-31G", vb, v6, "6-31G")):
    d = max(abs(a - b) for a, b in zip(v, ref))
    if not d <= 1e-6:
        print("FAIL: the cube of %s misses the one-layer %s cube by %.3g e/bohr^3" % (name, what, d)); bad = 1
    ne = sum(v) * vol
    if abs(ne - 6) > 1e-3:
        print("FAIL: the cube of %s holds %.6f electrons, not 6" % (name, ne)); bad = 1
d = max(abs(a - b) for a, b in zip(v1, vb))
if d < 1e-3:
    print("FAIL: layer 2 in 6-31G changes the STO-3G cube by %.3g only: its basis is not seen" % d); bad = 1
if textg != textb:
    print("FAIL: 4 processes in two groups punch another cube (%d lines against %d)" % (len(textg), len(textb))); bad = 1

def scube(f, k):
    l = open(f).read().splitlines()
    i = l.index(" $SCUBE%d" % k)
    return l[i:next(j for j in range(i, len(l)) if l[j].startswith(" $END")) + 1]

for k in (1, 2):
    a, b = scube("one_sparse.dat", k), scube("same_sparse.dat", k)
    layers, diff = [], 0
    if len(a) != len(b):
        print("FAIL: the two-layer $SCUBE%d has %d lines, the one-layer %d" % (k, len(b), len(a))); bad = 1
        continue
    for x, y in zip(a, b):
        tx, ty = x.split(), y.split()
        if len(tx) != len(ty):
            diff += 1
        elif len(tx) == 8 and all(t.isdigit() for t in tx):
            layers.append(int(ty[1]))
            diff += tx[:1] + tx[2:] != ty[:1] + ty[2:]
        else:
            for u, v in zip(tx, ty):
                try:
                    fu, fv = float(u), float(v)
                    diff += not abs(fu - fv) <= 2e-5 * abs(fu) + 1e-6
                except ValueError:
                    diff += u != v
    if diff or layers != [2, 2, 1]:
        print("FAIL: the two-layer $SCUBE%d differs from the one-layer one in %d places, box layers %s"
              % (k, diff, layers)); bad = 1
sys.exit(bad)
PY
exit $fail
