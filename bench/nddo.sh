#!/usr/bin/env bash
# nddo.sh [--build DIR] [--keep DIR]: PM3 energy and gradient of a 100-atom polyglycine and of a
# 501-atom water cluster, korvid on one process beside Debian's mopac (1SCF GRAD, OMP_NUM_THREADS=1),
# both to a density criterion of about 1e-6. Prints one row per molecule: wall seconds of each and
# their ratio (korvid / mopac; below 1 korvid is ahead), and korvid's own CPU seconds. korvid runs
# with KORVID_END_PAUSE=0: the two seconds the orderly end otherwise sleeps are idle time, not work
# (the test suite drops them the same way); the wall time still holds the launcher's start.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_workdir "$keep"
command -v mopac >/dev/null || { echo "mopac is not installed (apt-get install mopac)" >&2; exit 2; }
cd "$work" || exit 2
python3 - <<'PY'
import math, random
# Polyglycine H-(NH-CH2-CO)n-OH, extended chain along x, 14 residues (100 atoms).
atoms = [("H", (-1.0, 0.9, 0.0))]
x = 0.0
for i in range(14):
    s = 1 if i % 2 == 0 else -1
    atoms += [("N", (x, 0.0, 0.0)), ("H", (x, 1.0 * s, 0.0)), ("C", (x + 1.2, -0.75 * s, 0.0)),
              ("H", (x + 1.2, -1.4 * s, 0.89)), ("H", (x + 1.2, -1.4 * s, -0.89)), ("C", (x + 2.45, 0.1 * s, 0.0)),
              ("O", (x + 2.45, 1.32 * s, 0.0))]
    x += 3.65
atoms += [("O", (x, -0.5, 0.0)), ("H", (x + 0.6, 0.25, 0.0))]
# 167 waters on a 6 x 6 x 5 grid, 3.1 A apart, turned at random (seed 7).
random.seed(7)
water = []
for i in range(6):
    for j in range(6):
        for k in range(5):
            if len(water) >= 3 * 167:
                break
            o = (3.1 * i, 3.1 * j, 3.1 * k)
            a, b = random.uniform(0, 2 * math.pi), random.uniform(0, math.pi)
            u = (math.cos(a) * math.sin(b), math.sin(a) * math.sin(b), math.cos(b))
            v = (-math.sin(a), math.cos(a), 0.0)
            h1 = tuple(o[m] + 0.9572 * (math.cos(0.9119) * u[m] + math.sin(0.9119) * v[m]) for m in range(3))
            h2 = tuple(o[m] + 0.9572 * (math.cos(0.9119) * u[m] - math.sin(0.9119) * v[m]) for m in range(3))
            water += [("O", o), ("H", h1), ("H", h2)]
Z = {"H": 1, "C": 6, "N": 7, "O": 8}
for name, mol in (("peptide", atoms), ("water", water)):
    with open(f"{name}.inp", "w") as f:
        f.write(" $CONTRL SCFTYP=RHF RUNTYP=GRADIENT MAXIT=200 NPRINT=-5 $END\n $BASIS GBASIS=PM3 $END\n $SCF NCONV=6 $END\n")
        f.write(" $SYSTEM MWORDS=400 $END\n $DATA\n" + name + "\nC1\n")
        for a, p in mol:
            f.write(f"{a} {Z[a]}.0 {p[0]:.6f} {p[1]:.6f} {p[2]:.6f}\n")
        f.write(" $END\n")
    with open(f"{name}.mop", "w") as f:
        f.write("PM3 1SCF GRAD GEO-OK RELSCF=0.01\n" + name + "\n\n")
        for a, p in mol:
            f.write(f"{a} {p[0]:.6f} 1 {p[1]:.6f} 1 {p[2]:.6f} 1\n")
    print(name, len(mol), "atoms")
PY
printf '%-10s %6s %12s %12s %8s %12s\n' molecule atoms korvid_s mopac_s ratio korvid_cpu
for name in peptide water; do
  nat=$(grep -c '^[HCNO] ' "$name.inp")
  t0=$(date +%s.%N)
  KORVID_END_PAUSE=0 KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$name.inp" >"$name.log" 2>&1 || { echo "korvid failed on $name"; tail "$name.log"; }
  t1=$(date +%s.%N)
  OMP_NUM_THREADS=1 mopac "$name.mop" >/dev/null 2>&1
  t2=$(date +%s.%N)
  k=$(echo "$t1 - $t0" | bc); m=$(echo "$t2 - $t1" | bc)
  cpu=$(grep "TOTAL CPU TIME" "$name.log" | tail -1 | awk '{print $10}')
  printf '%-10s %6d %12.2f %12.2f %8.2f %12s\n' "$name" "$nat" "$k" "$m" "$(echo "$k / $m" | bc -l)" "$cpu"
  grep -h "HEAT OF FORMATION IS" "$name.log" | tail -1
  grep -h "FINAL HEAT OF FORMATION" "$name.out" | tail -1
done
