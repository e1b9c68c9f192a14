#!/usr/bin/env bash
# mm_gbsa.sh [options]: energy and gradient of the generalized-Born plus surface-area solvation
# (SOLVATE GBSA, every other term off) of a 999-atom fragment: 111 ethanols packed at liquid
# density (4.6 angstrom lattice, each turned at random; Amber-style charges of
# mm/tests/data/alkanol_nb.prm), no cutoff, by korvid's molecular-mechanics package
# (bench/mm_nonbonded_bench; Born radii by pairwise descreening, as for every model above 300
# atoms; the analytic accessible surface with its derivatives) beside OpenMM 7.7's GBSAOBCForce
# on its Reference platform (one thread) with the same charges, the same radii and descreening
# scales and its own ACE surface term. The models differ by design (OBC's rescaled Born radii and
# ACE surface against descreening and the exact accessible area), so the energies differ; the
# timing compares one full evaluation each. Columns: atoms, korvid energy and gradient seconds,
# OpenMM energy and energy+forces seconds (each the least of 3 x 5 runs on one core, the programs
# taking turns), the ratio korvid/OpenMM of the gradient times, and both solvation energies
# (kcal/mol).
#   --build DIR   korvid build directory configured with -DKORVID_BENCH=ON (default ./build)
#   --keep DIR    keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,16p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
exe=$(find "$build" -name mm_nonbonded_bench -type f -perm -u+x | head -1)
[ -n "$exe" ] || { echo "no mm_nonbonded_bench in $build (configure with -DKORVID_BENCH=ON)" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
cp "$bench_root/mm/tests/data/alkanol_nb.prm" .
/usr/bin/python3 - "$bench_root/mm/tests/data/ethanol.xyz" <<'PY'
import math, sys
state = [4321]
def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0
mol = [l.split() for l in open(sys.argv[1]).read().splitlines()[1:10]]
pts = [[float(w[2]), float(w[3]), float(w[4])] for w in mol]
cen = [sum(p[r] for p in pts) / 9 for r in range(3)]
lines, k = [], 0
for i in range(5):
    for j in range(5):
        for l in range(5):
            if k == 111:
                break
            a, b, c = 2 * math.pi * rnd(), math.acos(2 * rnd() - 1), 2 * math.pi * rnd()
            ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
            rot = [[ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb],
                   [sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb], [sb * sc, sb * cc, cb]]
            o = (4.6 * i, 4.6 * j, 4.6 * l)
            for m, w in enumerate(mol):
                p = [pts[m][r] - cen[r] for r in range(3)]
                x = [o[r] + sum(rot[r][q] * p[q] for q in range(3)) for r in range(3)]
                bonds = " ".join(str(int(v) + 9 * k) for v in w[6:])
                lines.append("%5d %-4s %12.6f %12.6f %12.6f %2s %s" % (9 * k + m + 1, w[1], x[0], x[1], x[2], w[5], bonds))
            k += 1
xyz = "%d ethanol fragment\n" % len(lines) + "\n".join(lines) + "\n"
open("frag.xyz", "w").write(xyz)
open("frag.inp", "w").write(" $FELXYZ\n" + xyz + " $END\n $FELKEY\nPARAMETERS alkanol_nb\nSOLVATETERM ONLY\nSOLVATE GBSA\n $END\n")
PY
cat > omm.py <<'PY'
import sys, time, warnings
warnings.filterwarnings("ignore")
import openmm
from openmm import unit
q, z = {}, {}
for l in open("alkanol_nb.prm"):
    w = l.split()
    if w and w[0] == "CHARGE":
        q[int(w[1])] = float(w[2])
    if w and w[0] == "ATOM":
        z[int(w[1])] = int(l.split('"')[2].split()[0])
xyz = open("frag.xyz").read().splitlines()
n = int(xyz[0].split()[0])
atoms = [l.split() for l in xyz[1:1 + n]]
s = openmm.System()
f = openmm.GBSAOBCForce()
f.setNonbondedMethod(openmm.GBSAOBCForce.NoCutoff)
f.setSolventDielectric(78.3)
f.setSoluteDielectric(1.0)
radius = {1: 1.21, 6: 1.9, 8: 1.535}
scale = {1: 0.85, 6: 0.72, 8: 0.85}
for w in atoms:
    t = int(w[5]); e = z[t]
    r = radius[e]
    if e == 8 and len(w) - 6 == 1: r = 1.48
    if e == 1 and z[int(atoms[int(w[6]) - 1][5])] == 8: r = 1.15
    s.addParticle(12.0 if e == 6 else 16.0 if e == 8 else 1.0)
    f.addParticle(q[t], r / 10, scale[e])
s.addForce(f)
ctx = openmm.Context(s, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
ctx.setPositions([openmm.Vec3(*(float(x) / 10 for x in w[2:5])) for w in atoms] * unit.nanometer)
reps = int(sys.argv[1])
te = tg = 1e30
for _ in range(reps):
    t0 = time.perf_counter()
    e = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilocalorie_per_mole)
    t1 = time.perf_counter()
    ctx.getState(getEnergy=True, getForces=True)
    t2 = time.perf_counter()
    te, tg = min(te, t1 - t0), min(tg, t2 - t1)
print("OMM %.6f %.6f %.6f" % (e, te, tg))
PY
echo "| atoms | korvid energy s | korvid gradient s | OpenMM energy s | OpenMM energy+forces s | ratio (gradient) | korvid E solvation | OpenMM E (GB-OBC + ACE) |"
echo "|---|---|---|---|---|---|---|---|"
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
ke= kg= ote= otg=
for round in 1 2 3; do
  k=$(taskset -c 2 "$exe" frag.inp 5 2>/dev/null | grep '^BENCH')
  o=$(OPENMM_CPU_THREADS=1 taskset -c 2 /usr/bin/python3 omm.py 5)
  set -- $k
  atoms=$3 ke=$(least "$ke" "${11}") kg=$(least "$kg" "${13}") ks=${19}
  set -- $o
  oe=$2 ote=$(least "$ote" "$3") otg=$(least "$otg" "$4")
done
ratio=$(echo "scale=2; $kg / $otg" | bc -l)
printf '| %s | %.4f | %.4f | %.4f | %.4f | %s | %.4f | %.4f |\n' "$atoms" "$ke" "$kg" "$ote" "$otg" "$ratio" "$ks" "$oe"
