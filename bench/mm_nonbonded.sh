#!/usr/bin/env bash
# mm_nonbonded.sh [options]: energy and gradient of a water cluster of 333 waters (999 atoms, a
# 3.1 angstrom lattice, each water turned at random; TIP3P charges, oxygen Lennard-Jones, flexible
# bonds and angles) by korvid's molecular-mechanics package (bench/mm_nonbonded_bench) beside
# OpenMM 7.7's Reference platform (one thread) with the same charges and Lennard-Jones
# parameters, 1-2 and 1-3 pairs excluded: without a cutoff, and with a 9 angstrom cutoff (korvid:
# CUTOFF 9 and LIGHTS, its tapered window; OpenMM: CutoffNonPeriodic, its reaction field, so the
# energies of that row differ by design). Columns: setting, atoms, korvid energy and gradient
# seconds per evaluation, OpenMM energy and energy+forces seconds (each the least of 3 x 20 runs,
# on the same core, the two programs taking turns), the ratio korvid/OpenMM of the
# gradient times, and the two energies (kcal/mol, OpenMM's Coulomb constant brought to korvid's).
#   --build DIR   korvid build directory configured with -DKORVID_BENCH=ON (default ./build)
#   --keep DIR    keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
exe=$(find "$build" -name mm_nonbonded_bench -type f -perm -u+x | head -1)
[ -n "$exe" ] || { echo "no mm_nonbonded_bench in $build (configure with -DKORVID_BENCH=ON)" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
cp "$bench_root/mm/tests/data/water.prm" .
/usr/bin/python3 - <<'PY'
import math
state = [12345]
def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0
oh, half = 0.9572, math.radians(104.52 / 2)
local = [(0.0, 0.0, 0.0), (oh * math.sin(half), 0.0, oh * math.cos(half)), (-oh * math.sin(half), 0.0, oh * math.cos(half))]
lines, n, k = [], 333, 0
side = math.ceil(n ** (1 / 3))
for i in range(side):
    for j in range(side):
        for l in range(side):
            if k == n:
                break
            a, b, c = 2 * math.pi * rnd(), math.acos(2 * rnd() - 1), 2 * math.pi * rnd()
            ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
            rot = [[ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb],
                   [sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb], [sb * sc, sb * cc, cb]]
            o = (3.1 * i, 3.1 * j, 3.1 * l)
            base = 3 * k
            for m, p in enumerate(local):
                x = [o[r] + sum(rot[r][q] * p[q] for q in range(3)) for r in range(3)]
                bonds = [base + 2, base + 3] if m == 0 else [base + 1]
                lines.append("%5d %-3s %12.6f %12.6f %12.6f %2d %s" % (base + m + 1, "OW" if m == 0 else "HW",
                                                                    x[0], x[1], x[2], 1 if m == 0 else 2,
                                                                    " ".join(map(str, bonds))))
            k += 1
xyz = "%d water cluster\n" % (3 * n) + "\n".join(lines) + "\n"
open("cluster.xyz", "w").write(xyz)
for name, keys in (("nocut", ""), ("cut9", "CUTOFF 9.0\nLIGHTS\n")):
    open(name + ".inp", "w").write(" $FELXYZ\n" + xyz + " $END\n $FELKEY\nPARAMETERS water\n" + keys + " $END\n")
PY
cat > omm.py <<'PY'
import math, sys, time
import openmm
from openmm import unit
COULOMB = math.sqrt(332.05382 / (138.935456 / 4.184 * 10))
lines = open("cluster.xyz").read().splitlines()
n = int(lines[0].split()[0])
atoms = [l.split() for l in lines[1:1 + n]]
system = openmm.System()
nb = openmm.NonbondedForce()
for w in atoms:
    system.addParticle(16.0 if w[5] == "1" else 1.0)
    if w[5] == "1":
        nb.addParticle(-0.834 * COULOMB, 2 * 1.7682 * 2 ** (-1 / 6) / 10, 0.1521 * 4.184)
    else:
        nb.addParticle(0.417 * COULOMB, 0.1, 0.0)
for o in range(0, n, 3):
    for a, b in ((o, o + 1), (o, o + 2), (o + 1, o + 2)):
        nb.addException(a, b, 0.0, 0.1, 0.0)
nb.setNonbondedMethod(openmm.NonbondedForce.NoCutoff if sys.argv[1] == "nocut" else openmm.NonbondedForce.CutoffNonPeriodic)
nb.setCutoffDistance(0.9)
system.addForce(nb)
ctx = openmm.Context(system, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
ctx.setPositions([openmm.Vec3(*(float(x) / 10 for x in w[2:5])) for w in atoms] * unit.nanometer)
reps = int(sys.argv[2])
te = tg = 1e30
for _ in range(reps):
    t0 = time.perf_counter()
    e = ctx.getState(getEnergy=True).getPotentialEnergy()
    t1 = time.perf_counter()
    ctx.getState(getEnergy=True, getForces=True)
    t2 = time.perf_counter()
    te, tg = min(te, t1 - t0), min(tg, t2 - t1)
print("OMM %.6f %.6f %.6f" % (e.value_in_unit(unit.kilojoule_per_mole) / 4.184, te, tg))
PY
echo "| setting | atoms | korvid energy s | korvid gradient s | OpenMM energy s | OpenMM energy+forces s | ratio (gradient) | korvid E non-bonded | OpenMM E |"
echo "|---|---|---|---|---|---|---|---|---|"
# On a shared machine the two programs take turns, three rounds each, and each keeps its least
# times, so that a busy spell does not fall on one side only.
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
for s in nocut cut9; do
  ke= kg= ote= otg=
  for round in 1 2 3; do
    k=$(taskset -c 2 "$exe" $s.inp 20 2>/dev/null | grep '^BENCH')
    o=$(OPENMM_CPU_THREADS=1 taskset -c 2 /usr/bin/python3 omm.py $s 20)
    set -- $k
    atoms=$3 vdw=$7 chg=$9 ke=$(least "$ke" "${11}") kg=$(least "$kg" "${13}")
    set -- $o
    oe=$2 ote=$(least "$ote" "$3") otg=$(least "$otg" "$4")
  done
  printf '| %s | %s | %.4f | %.4f | %.4f | %.4f | %.2f | %.4f | %.4f |\n' $s "$atoms" "$ke" "$kg" "$ote" "$otg" \
    "$(echo "$kg / $otg" | bc -l)" "$(echo "$vdw + $chg" | bc -l)" "$oe"
done
echo "load $(cut -d' ' -f1 /proc/loadavg)"
