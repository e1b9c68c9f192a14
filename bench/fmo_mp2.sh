#!/usr/bin/env bash
# fmo_mp2.sh [--build DIR] [--keep DIR] [--no-psi4] [--sizes "16"] [--psi4-mp2 conv|df]: FMO2-MP2/6-31G(d) (Cartesian d,
# default frozen core, default RESDIM and RCORSD) of water clusters (one water a fragment, waters
# on a cubic lattice 5.5 bohr apart) through ./korvid-run on 4 processes in 1, 2 and 4 groups
# ($GPXJ NGROUP), beside psi4 1.3.2 conventional MP2 of the whole cluster (korvid's basis digits,
# 4 threads, scf_type direct, mp2_type conv, freeze_core true: the oxygen 1s, as korvid's
# default). Prints the wall times, the monomer and dimer times korvid reports, its E(2) and the
# ratio of each korvid run to psi4. Conventional MP2 of (H2O)16 keeps its AO integrals on disk
# (about 8.5 GB); where the shared disk cannot hold them, --psi4-mp2 df times psi4's
# density-fitted MP2 instead (faster than the conventional one, so a ratio below 1 against it
# holds against the conventional one too). Not part of the tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep="" psi4=1 sizes="16" mp2type=conv
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took" ;;
    --sizes) sizes=$2; shift 2 ;;
    --psi4-mp2) mp2type=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--keep DIR] [--no-psi4] [--sizes LIST] [--psi4-mp2 conv|df]"; exit 2 ;;
  esac
done
bench_workdir "$keep"
cd "$work" || exit 2

# Writes w$n.inp (FMO-MP2, with group line GROUPS) and w$n.psi (psi4) for n waters.
make_inputs() {
  N=$1 ROOT=$root MP2TYPE=$mp2type python3 - <<'PY'
import os, sys
sys.path.insert(0, os.environ['ROOT'] + '/tests/decks')
from prop_psi4_inputs import basis_block  # korvid's own 6-31G(d) digits for psi4
n = int(os.environ['N'])
side = 1
while side ** 3 < n: side += 1
waters = []
for k in range(n):
    i, j, l = k % side, (k // side) % side, k // (side * side)
    x, y, z = 5.5 * i, 5.5 * j, 5.5 * l
    waters.append([('O', 8, x, y, z), ('H', 1, x + 1.43, y + 1.107, z), ('H', 1, x - 1.43, y + 1.107, z)])
atoms = [a for w in waters for a in w]
vals = [str(k + 1) for k in range(n) for _ in range(3)]
indat = ',\n  '.join(','.join(vals[i:i + 15]) for i in range(0, len(vals), 15))
with open('w%d.inp' % n, 'w') as f:
    f.write(' $CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 MPLEVL=2 $END\n GROUPS\n')
    f.write(' $SYSTEM MWORDS=50 $END\n $SCF CONV=1.0E-07 $END\n')
    f.write(' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n')
    f.write(' $FMO    NFRAG=%d INDAT(1)=%s $END\n $FMOXYZ\n' % (n, indat))
    for s, z, x, y, zz in atoms: f.write(' %s %d %.6f %.6f %.6f\n' % (s, z, x, y, zz))
    f.write(' $END\n $DATA\n(H2O)%d\nC1\nH 1\nO 8\n $END\n' % n)
with open('w%d.psi' % n, 'w') as f:
    f.write('memory 2 gb\nmolecule m {\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n0 1\n')
    for s, z, x, y, zz in atoms: f.write('%s %.6f %.6f %.6f\n' % (s, x, y, zz))
    f.write('}\n%s\nset {\n puream false\n scf_type direct\n mp2_type %s\n freeze_core true\n'
            ' e_convergence 1e-8\n d_convergence 1e-6\n}\n' % (basis_block(['H', 'O']), os.environ['MP2TYPE']))
    f.write("import time\nt0 = time.time()\ne = energy('mp2')\n"
            "print_out('MP2TIME %.2f E %.9f\\n' % (time.time() - t0, e))\n")
PY
}

# korvid_run N PROCS GROUPS: wall seconds of the run (its last wall-clock line).
korvid_run() {
  local n=$1 np=$2 ng=$3 tag="w$1_np$2_g$3"
  if [ "$ng" -gt 1 ]; then
    sed "s/^ GROUPS/ \$GPXJ NGROUP=$ng \$END/" "w$n.inp" >"$tag.inp"
  else
    sed '/^ GROUPS/d' "w$n.inp" >"$tag.inp"
  fi
  KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$tag.inp" "$np" >"$tag.out" 2>&1
  awk '/TOTAL WALL CLOCK TIME=/ { t = $5 } END { printf "%.1f\n", t }' "$tag.out"
}
# phase_times OUT: wall seconds up to the end of the monomer loop (with its extra sweep), and of
# the pairs.
phase_times() {
  awk '/TOTAL WALL CLOCK TIME=/ { t = $5 } /Monomer SCF for layer/ { m = t }
       /FMO properties/ { d = t - m } END { printf "%.1f %.1f\n", m, d }' "$1"
}

printf "%-10s %-22s %9s %9s %9s %17s %8s\n" cluster run "wall s" "monomer" "dimer" "Ecorr(2)" "/psi4"
for n in $sizes; do
  make_inputs "$n"
  p=""
  if [ "$psi4" = 1 ]; then
    psi4 -n 4 -i "w$n.psi" -o "w$n.psi.out" >/dev/null 2>&1
    p=$(awk '/^MP2TIME/ { print $2 }' "w$n.psi.out")
    echo "psi4 MP2 ($mp2type) of (H2O)$n (4 threads): $p s, E $(awk '/^MP2TIME/ { print $4 }' "w$n.psi.out")"
  fi
  for g in 1 2 4; do
    t=$(korvid_run "$n" 4 "$g")
    out="w${n}_np4_g$g.out"
    read -r m d <<<"$(phase_times "$out")"
    e=$(awk 'index($0, "Ecorr  (2)=") {sub(/.*=/, ""); print $1}' "$out" | tail -1)
    r=""
    [ -n "$p" ] && r=$(echo "$t / $p" | bc -l | cut -c1-5)
    printf "%-10s %-22s %9s %9s %9s %17s %8s\n" "(H2O)$n" "4 proc, $g group(s)" "$t" "$m" "$d" "$e" "$r"
  done
done
