#!/usr/bin/env bash
# qmmm_relax.sh [options]: the MM relaxation of one QM/MM step: a water cluster of 333 waters (999
# atoms, a 3.1 angstrom lattice, each water turned at random; TIP3P charges, oxygen Lennard-Jones,
# flexible bonds and angles, no cutoff) with the two waters nearest the middle held fixed (six
# atoms standing for a QM methanol). The cluster is relaxed once, the fixed atoms are moved by
# 0.05 A as a QM step would move them, and the environment is relaxed again from there (the
# timed part, one toys call) by korvid's truncated-Newton minimiser
# (bench/qmmm_relax_bench, mode dtncg, ICCG and DIAG, HESS-CUTOFF 1.0) beside OpenMM 7.7's
# Reference-platform L-BFGS (LocalEnergyMinimizer, one thread, the fixed atoms massless) to the
# same RMS gradient. Columns: program and preconditioner, atoms, wall seconds of one relaxation
# (the least of 3 rounds, the programs taking turns on one core), ratio to OpenMM, start and
# relaxed energies (kcal/mol).
#   --build DIR   korvid build directory configured with -DKORVID_BENCH=ON (default ./build)
#   --keep DIR    keep inputs and outputs in DIR
#   --grdmin G    RMS gradient per component, kcal/mol/A (default 0.01)
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= grdmin=0.01
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --grdmin) grdmin=$2; shift 2;;
    -h|--help) sed -n '2,16p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
exe=$(find "$build" -name qmmm_relax_bench -type f -perm -u+x | head -1)
[ -n "$exe" ] || { echo "no qmmm_relax_bench in $build (configure with -DKORVID_BENCH=ON)" >&2; exit 2; }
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
# the two waters nearest the middle stand for the QM region (six atoms, as a methanol)
mid = [sum(float(l.split()[2 + r]) for l in lines[::3]) / n for r in range(3)]
dist = sorted(range(n), key=lambda w: sum((float(lines[3 * w].split()[2 + r]) - mid[r]) ** 2 for r in range(3)))
fixed = sorted(3 * w + m + 1 for w in dist[:2] for m in range(3))
open("fixed.txt", "w").write(",".join(map(str, fixed)) + "\n")
open("relax.inp", "w").write(" $FELXYZ\n" + xyz + " $END\n $FELKEY\nPARAMETERS water\nHESS-CUTOFF 1.0\nINACTIVE " +
                             " ".join(map(str, fixed)) + "\n $END\n")
PY
cat > omm.py <<'PY'
import math, sys, time
import openmm
from openmm import unit
COULOMB = math.sqrt(332.05382 / (138.935456 / 4.184 * 10))
lines = open("cluster.xyz").read().splitlines()
n = int(lines[0].split()[0])
atoms = [l.split() for l in lines[1:1 + n]]
fixed = {int(a) - 1 for a in open("fixed.txt").read().split(",")}
system = openmm.System()
nb = openmm.NonbondedForce()
bonds = openmm.HarmonicBondForce()
angles = openmm.HarmonicAngleForce()
for i, w in enumerate(atoms):
    system.addParticle(0.0 if i in fixed else (16.0 if w[5] == "1" else 1.0))
    if w[5] == "1":
        nb.addParticle(-0.834 * COULOMB, 2 * 1.7682 * 2 ** (-1 / 6) / 10, 0.1521 * 4.184)
    else:
        nb.addParticle(0.417 * COULOMB, 0.1, 0.0)
for o in range(0, n, 3):
    for a, b in ((o, o + 1), (o, o + 2), (o + 1, o + 2)):
        nb.addException(a, b, 0.0, 0.1, 0.0)
    # korvid: E = k (r - r0)^2 and E = k (theta - theta0)^2 with theta in degrees times (pi/180)^2
    bonds.addBond(o, o + 1, 0.09572, 2 * 450.0 * 4.184 * 100)
    bonds.addBond(o, o + 2, 0.09572, 2 * 450.0 * 4.184 * 100)
    angles.addAngle(o + 1, o, o + 2, math.radians(104.52), 2 * 55.0 * 4.184)
nb.setNonbondedMethod(openmm.NonbondedForce.NoCutoff)
for f in (nb, bonds, angles):
    system.addForce(f)
ctx = openmm.Context(system, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
start = [openmm.Vec3(*(float(x) / 10 for x in l.split())) for l in open("start.xyz")] * unit.nanometer
tol = float(sys.argv[1]) * 4.184 * 10  # kcal/mol/A to kJ/mol/nm
best = 1e30
for _ in range(int(sys.argv[2])):
    ctx.setPositions(start)
    e0 = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184
    t0 = time.perf_counter()
    openmm.LocalEnergyMinimizer.minimize(ctx, tol, 0)
    best = min(best, time.perf_counter() - t0)
    e = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184
print("OMM %.6f %.6f %.6f" % (e0, e, best))
PY
echo "| program | atoms | seconds per relaxation | ratio to OpenMM | start E | relaxed E |"
echo "|---|---|---|---|---|---|"
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
ki= kd= ot=
for round in 1 2 3; do
  k=$(taskset -c 2 "$exe" relax.inp 1 iccg "$grdmin" start.xyz 2>/dev/null | grep '^BENCH')
  set -- $k; atoms=$3 kis=$7 kie=$9 ki=$(least "$ki" "${13}")
  k=$(taskset -c 2 "$exe" relax.inp 1 diag "$grdmin" start.xyz 2>/dev/null | grep '^BENCH')
  set -- $k; kde=$9 kd=$(least "$kd" "${13}")
  o=$(OPENMM_CPU_THREADS=1 taskset -c 2 /usr/bin/python3 omm.py "$grdmin" 1)
  set -- $o; os=$2 oe=$3 ot=$(least "$ot" "$4")
done
printf '| korvid dtncg/iccg | %s | %.3f | %.2f | %.4f | %.4f |\n' "$atoms" "$ki" "$(echo "$ki / $ot" | bc -l)" "$kis" "$kie"
printf '| korvid dtncg/diag | %s | %.3f | %.2f | %.4f | %.4f |\n' "$atoms" "$kd" "$(echo "$kd / $ot" | bc -l)" "$kis" "$kde"
printf '| OpenMM L-BFGS | %s | %.3f | 1.00 | %.4f | %.4f |\n' "$atoms" "$ot" "$os" "$oe"
echo "load $(cut -d' ' -f1 /proc/loadavg)"
