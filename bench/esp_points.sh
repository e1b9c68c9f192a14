#!/usr/bin/env bash
# esp_points.sh [--build DIR] [--keep DIR]: the electrostatic potential at 10,000 points (a 100 x 100
# plotting grid through the molecules) of (H2O)10 RHF/6-31G(d), Cartesian d, korvid on 1 and 8
# processes beside psi4 1.3.2 oeprop GRID_ESP on 1 and 8 threads at the same points.
# korvid's time is the wall time of its property step (the difference of the total wall-clock lines
# before and after it; the step also does the population analyses, a few milliseconds here); psi4's
# is the wall time of the oeprop call alone. Prints one table with the ratios korvid/psi4.
# (Importing prop_psi4_inputs for the basis block also writes its own inputs into the work directory.)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep=""
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build|--keep) bench_option "$@"; shift "$took" ;;
    *) echo "usage: $0 [--build DIR] [--keep DIR]"; exit 2 ;;
  esac
done
work=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/korvid-espbench.XXXXXX")}
mkdir -p "$work"
[ -z "$keep" ] && trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# Ten waters on a 2 x 5 lattice 5.5 bohr apart in the plane z = 0 (bohr).
python3 - <<'PY'
atoms = []
for i in range(2):
    for j in range(5):
        x, y = 5.5 * i, 5.5 * j
        atoms += [('O', 8.0, x, y, 0.0), ('H', 1.0, x + 1.43, y + 1.1, 0.0), ('H', 1.0, x - 1.43, y + 1.1, 0.0)]
with open('esp_points.inp', 'w') as f:
    f.write(' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n')
    f.write(' $SYSTEM MWORDS=50 $END\n $SCF NCONV=7 $END\n $ELMOM IEMOM=0 $END\n')
    f.write(' $ELPOT IEPOT=1 WHERE=GRID OUTPUT=PUNCH $END\n')
    f.write(' $GRID ORIGIN(1)=-4.0,-4.0,1.0 XVEC(1)=20.75,-4.0,1.0 YVEC(1)=-4.0,20.75,1.0\n   SIZE=0.25 UNITS=BOHR $END\n')
    f.write(' $DATA\n(H2O)10\nC1\n')
    for a in atoms: f.write('%s %.1f %.6f %.6f %.6f\n' % a)
    f.write(' $END\n')
PY
ROOT=$root python3 - <<'PY'
import os, sys
sys.path.insert(0, os.environ['ROOT'] + '/tests/decks')
from prop_psi4_inputs import basis_block
lines = open('esp_points.inp').read().split('\n')
i = lines.index('C1')
geo = []
for l in lines[i + 1:]:
    if l.strip() == '$END': break
    s, z, x, y, zz = l.split(); geo.append('%s %s %s %s' % (s, x, y, zz))
pts = [(-4.0 + 0.25 * k, -4.0 + 0.25 * l, 1.0) for k in range(100) for l in range(100)]
with open('grid.dat', 'w') as f:
    for p in pts: f.write('%.6f %.6f %.6f\n' % p)
with open('esp_points.in', 'w') as f:
    f.write('molecule m {\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n0 1\n%s\n}\n' % '\n'.join(geo))
    f.write(basis_block(['H', 'O']) + '\n')
    f.write('set {\n puream false\n scf_type pk\n e_convergence 1e-8\n d_convergence 1e-7\n}\n')
    f.write("import time\ne, w = energy('scf', return_wfn=True)\nt0 = time.time()\noeprop(w, 'GRID_ESP')\n")
    f.write("print_out('ESPTIME %.3f\\n' % (time.time() - t0))\n")
PY
[ -f esp_points.in ] || { echo "could not write the psi4 input"; exit 1; }

korvid_step() {  # wall seconds of the property step on $1 processes
  KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" esp_points.inp "$1" > "korvid_np$1.out" 2>&1
  awk '/TOTAL WALL CLOCK TIME=/ { t[n++] = $5 } /END OF PROPERTY EVALUATION/ { mark = n }
       END { if (mark < 1 || mark >= n) exit 1; printf "%.2f\n", t[mark] - t[mark - 1] }' "korvid_np$1.out"
}
psi4_step() {
  psi4 -n "$1" -i esp_points.in -o "psi4_n$1.out" > /dev/null 2>&1
  awk '/^ESPTIME/ { print $2 }' "psi4_n$1.out"
}
k1=$(korvid_step 1) k8=$(korvid_step 8) p1=$(psi4_step 1) p8=$(psi4_step 8)
printf "%-26s %10s %10s %8s\n" "10,000 points, (H2O)10" "korvid s" "psi4 s" "ratio"
printf "%-26s %10s %10s %8.2f\n" "1 process / 1 thread" "$k1" "$p1" "$(echo "$k1 / $p1" | bc -l)"
printf "%-26s %10s %10s %8.2f\n" "8 processes / 8 threads" "$k8" "$p8" "$(echo "$k8 / $p8" | bc -l)"
