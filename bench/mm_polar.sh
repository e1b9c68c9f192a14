#!/usr/bin/env bash
# mm_polar.sh [options]: energy and gradient of the atomic multipoles and mutual induced dipoles
# of a box of 216 waters (648 atoms on a 3.1 angstrom lattice, each water turned at random;
# the AMOEBA-style water records of mm/tests/data/amoeba_wm.prm) without a cutoff, by korvid's
# molecular-mechanics package (bench/mm_nonbonded_bench, only the multipole and polarization terms
# on) beside OpenMM 7.7's AmoebaMultipoleForce on its Reference platform (one thread), mutual
# polarization converged to the same criterion (1e-6 debye RMS change in korvid; OpenMM's target
# epsilon 1e-6). The damping differs by design (korvid damps each pair's whole field by
# 1 - exp(-(r/P)^3), OpenMM uses Thole's rank-wise factors with 0.39), and OpenMM also couples the
# induced dipoles within a molecule, so the polarization energies differ; the multipole energies
# agree. Columns: atoms, korvid energy and gradient seconds per evaluation, OpenMM energy and
# energy+forces seconds (each the least of 3 x 5 runs on one core, the programs taking turns), the
# ratio korvid/OpenMM of the gradient times, and the multipole and polarization energies of both
# (kcal/mol, OpenMM's Coulomb constant brought to korvid's).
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
cp "$bench_root/mm/tests/data/amoeba_wm.prm" .
/usr/bin/python3 - <<'PY'
import math
state = [12345]
def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0
oh, half = 0.9572, math.radians(104.52 / 2)
local = [(0.0, 0.0, 0.0), (oh * math.sin(half), 0.0, oh * math.cos(half)), (-oh * math.sin(half), 0.0, oh * math.cos(half))]
lines, side = [], 6
for k in range(side ** 3):
    i, j, l = k // 36, (k // 6) % 6, k % 6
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
xyz = "%d water box\n" % (3 * side ** 3) + "\n".join(lines) + "\n"
open("box.xyz", "w").write(xyz)
open("box.inp", "w").write(" $FELXYZ\n" + xyz + " $END\n $FELKEY\nPARAMETERS amoeba_wm\nMPOLETERM ONLY\nPOLARIZETERM\n $END\n")
PY
cat > omm.py <<'PY'
import sys, time, warnings
warnings.filterwarnings("ignore")
import openmm
from openmm import unit
B = 0.0529177249
lines = open("amoeba_wm.prm").read().splitlines()
poles, alpha = {}, {}
for i, l in enumerate(lines):
    w = l.split()
    if w and w[0] == "MULTIPOLE":
        d = [float(x) * B for x in lines[i + 1].split()]
        xx = float(lines[i + 2].split()[0]); yx, yy = map(float, lines[i + 3].split()); zx, zy, zz = map(float, lines[i + 4].split())
        poles[int(w[1])] = (float(w[4]), d, [v * B * B / 3 for v in (xx, yx, zx, yx, yy, zy, zx, zy, zz)])
    if w and w[0] == "POLARIZE":
        alpha[int(w[1])] = float(w[2]) * 1e-3
xyz = open("box.xyz").read().splitlines()
n = int(xyz[0].split()[0])
atoms = [l.split() for l in xyz[1:1 + n]]
def system_of(polarizable):
    s = openmm.System()
    f = openmm.AmoebaMultipoleForce()
    f.setNonbondedMethod(openmm.AmoebaMultipoleForce.NoCutoff)
    f.setPolarizationType(openmm.AmoebaMultipoleForce.Mutual)
    f.setMutualInducedTargetEpsilon(1e-6)
    for k, w in enumerate(atoms):
        s.addParticle(16.0 if w[5] == "1" else 1.0)
        o = k - k % 3
        t = int(w[5])
        q, d, Q = poles[t]
        if t == 1:
            f.addMultipole(q, d, Q, openmm.AmoebaMultipoleForce.Bisector, o + 1, o + 2, -1, 0.39, alpha[t] ** (1 / 6), alpha[t] if polarizable else 0.0)
        else:
            other = o + 1 if k == o + 2 else o + 2
            f.addMultipole(q, d, Q, openmm.AmoebaMultipoleForce.ZThenX, o, other, -1, 0.39, alpha[t] ** (1 / 6), alpha[t] if polarizable else 0.0)
    for k in range(n):
        o = k - k % 3
        mol = [o, o + 1, o + 2]
        if k == o:
            f.setCovalentMap(k, openmm.AmoebaMultipoleForce.Covalent12, [o + 1, o + 2])
        else:
            f.setCovalentMap(k, openmm.AmoebaMultipoleForce.Covalent12, [o])
            f.setCovalentMap(k, openmm.AmoebaMultipoleForce.Covalent13, [o + 1 if k == o + 2 else o + 2])
        f.setCovalentMap(k, openmm.AmoebaMultipoleForce.PolarizationCovalent11, mol)
    s.addForce(f)
    ctx = openmm.Context(s, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions([openmm.Vec3(*(float(x) / 10 for x in w[2:5])) for w in atoms] * unit.nanometer)
    return ctx
def coulomb():
    s = openmm.System(); f = openmm.AmoebaMultipoleForce()
    for _ in range(2):
        s.addParticle(1.0); f.addMultipole(1.0, [0, 0, 0], [0] * 9, openmm.AmoebaMultipoleForce.NoAxisType, -1, -1, -1, 0, 0, 0)
    s.addForce(f)
    c = openmm.Context(s, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
    c.setPositions([openmm.Vec3(0, 0, 0), openmm.Vec3(1, 0, 0)] * unit.nanometer)
    return 33.205382 / c.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilocalorie_per_mole)
scale = coulomb()
kcal = lambda st: st.getPotentialEnergy().value_in_unit(unit.kilocalorie_per_mole) * scale
em = kcal(system_of(False).getState(getEnergy=True))
ctx = system_of(True)
reps = int(sys.argv[1])
te = tg = 1e30
for _ in range(reps):
    t0 = time.perf_counter()
    e = kcal(ctx.getState(getEnergy=True))
    t1 = time.perf_counter()
    ctx.getState(getEnergy=True, getForces=True)
    t2 = time.perf_counter()
    te, tg = min(te, t1 - t0), min(tg, t2 - t1)
print("OMM %.6f %.6f %.6f %.6f" % (em, e - em, te, tg))
PY
echo "| atoms | korvid energy s | korvid gradient s | OpenMM energy s | OpenMM energy+forces s | ratio (gradient) | korvid E multipoles | korvid E polarization | OpenMM E multipoles | OpenMM E polarization |"
echo "|---|---|---|---|---|---|---|---|---|---|"
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
ke= kg= ote= otg=
for round in 1 2 3; do
  k=$(taskset -c 2 "$exe" box.inp 5 2>/dev/null | grep '^BENCH')
  o=$(OPENMM_CPU_THREADS=1 taskset -c 2 /usr/bin/python3 omm.py 5)
  set -- $k
  atoms=$3 ke=$(least "$ke" "${11}") kg=$(least "$kg" "${13}") km=${15} kp=${17}
  set -- $o
  om=$2 op=$3 ote=$(least "$ote" "$4") otg=$(least "$otg" "$5")
done
printf '| %s | %.4f | %.4f | %.4f | %.4f | %.2f | %.4f | %.4f | %.4f | %.4f |\n' "$atoms" "$ke" "$kg" "$ote" "$otg" \
  "$(echo "$kg / $otg" | bc -l)" "$km" "$kp" "$om" "$op"
echo "load $(cut -d' ' -f1 /proc/loadavg)"
