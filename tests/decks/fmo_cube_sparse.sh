#!/usr/bin/env bash
# fmo_cube_sparse.sh ROOT BUILD: FMO sparse cubes (MODPRP=8) of two hydrogen molecules (STO-3G,
# bohr, RESDIM=0, $SCF CONV=1.0E-09) against the dense cubes (MODPRP=4) of korvid's own runs on
# the same $GRID (62 x 62 x 79 points 0.25 bohr apart):
# - each fragment's box is that of the padded extent (van der Waals radius of H 1.2 angstrom times
#   GRDPAD 2.0 = 4.5353 bohr around the atoms), by hand: axis 1 from int((-4.5353+7)/0.25)+1 = 10
#   to int((1.4+4.5353+7)/0.25)+2 = 53, and likewise along the other axes;
# - each box holds its monomer's density and its share of the pair's change (the pair on the first
#   molecule's box and on the points of the second's outside it), so that the boxes added into the
#   full grid give the density: where both boxes meet, $SCUBE1 adds up to the FMO1 dense cube and
#   $SCUBE2 to the FMO2 one (1e-4 relative: numbers rounded to 5 digits, each off by up to 5e-5 of
#   itself); where one box alone reaches they miss it by the other molecule's tail, less than
#   1e-4 e/bohr^3; the points no box holds carry less than 1e-4 in the dense cube, and the added
#   boxes hold the 4 electrons (1e-3);
# - scubemerge (built beside korvid) turns $SCUBE2 into a cube of the full grid that matches the
#   dense FMO2 cube to 1e-4 e/bohr^3 at every point (found 1e-5);
# - 2 processes, and 4 processes in two groups, punch the same groups, digit for digit;
# - RUNTYP=FMO0: the header piece under "$SCM0" (the whole system's grid and atoms), then each
#   free monomer's box under its own marker "$SCM1", "$SCM2" (a lone end line before each monomer
#   after the first); the boxes added up give the dense $CUBE0 of the summed free-monomer densities
#   as above; 2 processes and 4 processes in two groups punch the same pieces; with the automatic
#   grid (MODPRP=24) the zero-body run lays it around the whole uncapped system, as the FMO2 run
#   does: the same grid header and the same two boxes;
# - a $GRID that ends before the second molecule gives it an empty box (" : empty box!", its block
#   is its index line alone); a run without a $GRID stops with "No or invalid grid defined in
#   $GRID: ".
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoscube
fail=0

deck() {  # deck NAME NBODY MODPRP GRID [RUNTYP]
  cat >"$1.inp" <<EOD
 \$CONTRL RUNTYP=${5:-ENERGY} UNITS=BOHR NPRINT=-5 \$END
 \$SCF CONV=1.0E-09 \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$FMOPRP MODPRP=$3 \$END
$4
 \$FMO    NFRAG=2 NBODY=$2 INDAT(1)=1,1,2,2 RESDIM=0 \$END
 \$FMOXYZ
H 1 0.0 0.0 0.0
H 1 1.4 0.0 0.0
H 1 0.2 0.0 5.5
H 1 0.2 1.4 5.5
 \$END
 \$DATA
$1
C1
H 1
 \$END
EOD
}
grid=" \$GRID ORIGIN(1)=-7.0,-7.0,-7.0 XVEC(1)=8.4,-7.0,-7.0
       YVEC(1)=-7.0,8.4,-7.0 ZVEC(1)=-7.0,-7.0,12.5
       SIZE=0.25 UNITS=BOHR MODGRD=1 \$END"
short=" \$GRID ORIGIN(1)=-7.0,-7.0,-7.0 XVEC(1)=8.4,-7.0,-7.0
       YVEC(1)=-7.0,8.4,-7.0 ZVEC(1)=-7.0,-7.0,0.5
       SIZE=0.25 UNITS=BOHR MODGRD=1 \$END"
deck dense1 1 4 "$grid"
deck dense2 2 4 "$grid"
deck sparse 2 8 "$grid"
cp sparse.inp sparse_np2.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' sparse.inp >sparse_groups.inp
deck sparse_short 2 8 "$short"
deck sparse_nogrid 2 8 ""
deck zero 2 8 "$grid" FMO0
deck zero_dense 2 4 "$grid" FMO0
cp zero.inp zero_np2.inp
deck zero_auto 2 24 "" FMO0
deck sparse_auto 2 24 ""
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' zero.inp >zero_groups.inp

run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
deck_bg run dense1 1; deck_bg run dense2 1; deck_bg run sparse 1; deck_wait
deck_bg run sparse_np2 2; deck_bg run sparse_short 1; deck_bg run sparse_nogrid 1 may_stop; deck_wait
deck_bg run zero 1; deck_bg run zero_dense 1; deck_bg run zero_np2 2; deck_wait
run zero_groups 4
run sparse_groups 4
deck_bg run zero_auto 1; deck_bg run sparse_auto 1; deck_wait

has sparse "Reduced grid to   10   53   10   48   10   48"
has sparse "Reduced grid to   11   48   10   53   32   70"
has sparse "Punching sparse cube data..."
has dense2 "The total electron density will be punched on the grid:    62    62    79"
has sparse "Sparse grid takes  43.5% of the full grid: (    132132 words)."
has sparse_short " : empty box!"
has sparse_nogrid "No or invalid grid defined in \$GRID:      0     0     0"

python3 - <<'PY' || fail=1
import sys

def lines(f):
    return open(f).read().splitlines()

def cube(f):
    l = lines(f)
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
    return n, vol, vals

def scube(f, label):
    """The boxes of $SCUBE<label>: {fragment: (box, values)}, and the header's point counts."""
    l = lines(f)
    i = l.index(" $SCUBE" + label)
    nf, nat = map(int, l[i + 3].split()[:2])
    n = [int(l[i + 4 + k].split()[1]) for k in range(3)]
    k, boxes = i + 7 + nat, {}
    for _ in range(nf):
        head = list(map(int, l[k].split()))
        b = head[2:]
        ext = [max(0, b[2 * q + 1] - b[2 * q] + 1) for q in range(3)]
        k += 1
        vals = []
        if ext[0] and ext[1]:
            for _ in range(ext[0] * ext[1]):
                rec = []
                while len(rec) < ext[2]:
                    rec += [float(x) for x in l[k].split()]
                    k += 1
                if ext[2] == 0:
                    k += 1
                vals += rec
        boxes[head[0]] = (b, vals)
    assert l[k] == " $END", (label, k, l[k])
    return n, boxes

def at(n, i1, i2, i3):
    return (i3 - 1) + n[2] * (i2 - 1) + n[2] * n[1] * (i1 - 1)

bad = 0

def merge(n, d, blocks, what):
    """Adds the boxes' values into the full grid and compares with the dense cube d."""
    global bad
    acc, cover = [0.0] * len(d), [0] * len(d)
    for f, (b, vals) in blocks:
        pts = [(x, y, z) for x in range(b[0], b[1] + 1) for y in range(b[2], b[3] + 1) for z in range(b[4], b[5] + 1)]
        if len(pts) != len(vals) or not vals:
            print("FAIL: %s: fragment %d holds %d values for %d box points" % (what, f, len(vals), len(pts))); bad = 1; return
        for p, v in zip(pts, vals):
            acc[at(n, *p)] += v
            cover[at(n, *p)] += 1
    both = max(abs(a - x) - 1e-4 * abs(x) for a, x, c in zip(acc, d, cover) if c == len(blocks))
    rest = max(abs(a - x) for a, x, c in zip(acc, d, cover) if 0 < c < len(blocks))
    out = max(x for x, c in zip(d, cover) if c == 0)
    ne = sum(a for a in acc) * vol
    if both > 1e-12:
        print("FAIL: %s: the boxes add up to the dense cube only to %g where they all meet" % (what, both)); bad = 1
    if rest > 1e-4:
        print("FAIL: %s: the boxes miss the dense cube by %g" % (what, rest)); bad = 1
    if out > 1e-4:
        print("FAIL: %s: a point no box holds has the density %g" % (what, out)); bad = 1
    if abs(ne - 4) > 1e-3:
        print("FAIL: %s: the boxes hold %.6f electrons, not 4" % (what, ne)); bad = 1

for label, dense in (("1", "dense1.dat"), ("2", "dense2.dat")):
    n, vol, d = cube(dense)
    ns, boxes = scube("sparse.dat", label)
    if ns != n:
        print("FAIL: $SCUBE%s grid %s, the dense cube's %s" % (label, ns, n)); bad = 1; continue
    merge(n, d, sorted(boxes.items()), "$SCUBE" + label)
# The FMO1 and FMO2 densities differ where the molecules meet: the two groups are not one copy.
if scube("sparse.dat", "1")[1][1][1] == scube("sparse.dat", "2")[1][1][1]:
    print("FAIL: $SCUBE1 and $SCUBE2 are the same"); bad = 1

def groups(f):
    l, out, on = lines(f), [], False
    for s in l:
        on = on or s.startswith(" $SCUBE")
        if on:
            out.append(s)
        if on and s == " $END":
            on = False
    return out

for other in ("sparse_np2.dat", "sparse_groups.dat"):
    if groups("sparse.dat") != groups(other) or not groups("sparse.dat"):
        print("FAIL: %s holds other $SCUBE groups than the run on 1 process" % other); bad = 1
_, boxes = scube("sparse_short.dat", "2")
if boxes[2][0][4:] != [1, 0] or boxes[2][1]:
    print("FAIL: the second molecule beyond the short grid has the box %s" % boxes[2][0]); bad = 1
if not boxes[1][1]:
    print("FAIL: the first molecule has no values on the short grid"); bad = 1

# The zero-body pieces.
def pieces(f):
    l, out, on = lines(f), [], False
    for s in l:
        on = on or s.startswith(" $SCM")
        if on:
            out.append(s)
        if s.startswith(" DENSITY: full") or s.startswith(" $fmoprp"):
            on = False
    while out and out[-1] != " $END":
        out.pop()
    return out

z = pieces("zero.dat")
if z[:2] != [" $SCM0", " DENSITY: sparse, free monomer, created by KORVID (FMO)."] or " $SCM1" not in z or " $SCM2" not in z:
    print("FAIL: zero: the pieces begin %s" % z[:2]); bad = 1
elif z[z.index(" $SCM2") - 2:z.index(" $SCM2")] != [" $END", " $END"]:
    print("FAIL: zero: no lone end line before the second monomer"); bad = 1
else:
    head = z[3:11]
    if head[0].split()[:2] != ["2", "4"] or [h.split()[0] for h in head[4:]] != ["1", "1", "2", "2"]:
        print("FAIL: zero: the header is not the whole system's: %s" % head); bad = 1
    n, vol, d = cube("zero_dense.dat")
    blocks = []
    for m in (1, 2):
        k = z.index(" $SCM%d" % m) + 1
        b = list(map(int, z[k].split()))[2:]
        k += 1
        vals = []
        while z[k] != " $END":
            vals += [float(x) for x in z[k].split()]
            k += 1
        blocks.append((m, (b, vals)))
    merge(n, d, blocks, "zero")
for other in ("zero_np2.dat", "zero_groups.dat"):
    if pieces(other) != z:
        print("FAIL: %s punches other sparse pieces than 1 process" % other); bad = 1
za, sa = pieces("zero_auto.dat"), groups("sparse_auto.dat")
# The boxes' six indices (a free monomer's block is fragment 1 of its own call).
zb = [s.split()[2:] for s in za if len(s.split()) == 8 and all(x.isdigit() for x in s.split())]
sb = [s.split()[2:] for s in sa if len(s.split()) == 8 and all(x.isdigit() for x in s.split())]
if len(za) < 8 or za[3:7] != sa[3:7] or not sb or zb != sb[:len(sb) // 2]:
    print("FAIL: the automatic grid of the zero-body run is not the FMO2 run's: %s / %s" % (za[3:7], sa[3:7])); bad = 1
sys.exit(bad)
PY
# The merge tool adds the boxes into the full grid.
awk '/^ \$SCUBE2/ {on = 1; next} on && /^ \$END/ {exit} on' sparse.dat >sparse2.scube
if "$build/bin/scubemerge" <sparse2.scube >merged2.cube 2>merge.err; then
  python3 - <<'PY' || fail=1
import sys
m = open("merged2.cube").read().splitlines()
nat = int(m[2].split()[0])
v = [float(x) for s in m[6 + nat:] for x in s.split()]
l = open("dense2.dat").read().splitlines()
i = [k for k, s in enumerate(l) if s.startswith(" $CUBE")][-1]
d, k = [], i + 7 + int(l[i + 3].split()[0])
while not l[k].startswith(" $END"):
    d += [float(x) for x in l[k].split()]
    k += 1
if m[2:6 + nat] != l[i + 3:i + 7 + nat] or len(v) != len(d):
    print("FAIL: scubemerge's cube has another grid or atoms than the dense cube"); sys.exit(1)
worst = max(abs(a - b) for a, b in zip(v, d))
if worst > 1e-4:
    print("FAIL: scubemerge's cube of \$SCUBE2 misses the dense FMO2 cube by %g" % worst); sys.exit(1)
PY
else
  echo "FAIL: scubemerge on \$SCUBE2 (status $?; is it built in $build/bin?)"; cat merge.err; fail=1
fi
exit $fail
