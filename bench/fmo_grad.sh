#!/usr/bin/env bash
# fmo_grad.sh [--build DIR] [--keep DIR] [--no-psi4] [--sizes "16"] [--modgrd 2]: the FMO2-RHF/6-31G(d) gradient
# (Cartesian d, default approximations: the far pairs are separated ones with their interaction
# gradient) of water clusters (one water a fragment, waters on a cubic lattice 5.5 bohr apart) through
# ./korvid-run on 1 process and on 4 processes in 1, 2 and 4 groups ($GPXJ NGROUP), beside psi4
# 1.3.2 RHF gradient of the whole cluster (korvid's basis digits, 4 threads; scf_type pk up to (H2O)8,
# direct beyond: the PK file of (H2O)16 is about 9 GB, of (H2O)32 about 140 GB, more than the
# shared disk holds; a full disk breaks every other run on the machine). Prints the wall times,
# the ratio of korvid on 4 processes (1 and 4 groups) to psi4, the speed-up of 4 processes over 1
# in each group count, the monomer, dimer and data-exchange times korvid reports (the sum of its
# "Data exchange of ... took" lines), and the largest and RMS component of G(2). --modgrd 2 adds
# the derivative of the embedding potential (MODGRD=2, with MODESP=0). Not part of the tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep="" psi4=1 sizes="16" modgrd=0
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took" ;;
    --sizes) sizes=$2; shift 2 ;;
    --modgrd) modgrd=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--keep DIR] [--no-psi4] [--sizes LIST] [--modgrd 0|2]"; exit 2 ;;
  esac
done
bench_workdir "$keep"
cd "$work" || exit 2

# Writes w$n.inp (FMO, with group line GROUPS) and w$n.psi (psi4) for n waters.
make_inputs() {
  N=$1 ROOT=$root MODGRD=$modgrd python3 - <<'PY'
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
# INDAT over several cards (80 columns each).
vals = [str(k + 1) for k in range(n) for _ in range(3)]
indat = ',\n  '.join(','.join(vals[i:i + 15]) for i in range(0, len(vals), 15))
with open('w%d.inp' % n, 'w') as f:
    f.write(' $CONTRL RUNTYP=GRADIENT UNITS=BOHR NPRINT=-5 $END\n GROUPS\n')
    f.write(' $SYSTEM MWORDS=50 $END\n $SCF CONV=1.0E-07 $END\n')
    f.write(' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n')
    esp = ' MODGRD=2 MODESP=0' if os.environ['MODGRD'] == '2' else ''
    f.write(' $FMO    NFRAG=%d%s INDAT(1)=%s $END\n $FMOXYZ\n' % (n, esp, indat))
    for s, z, x, y, zz in atoms: f.write(' %s %d %.6f %.6f %.6f\n' % (s, z, x, y, zz))
    f.write(' $END\n $DATA\n(H2O)%d\nC1\nH 1\nO 8\n $END\n' % n)
with open('w%d.psi' % n, 'w') as f:
    f.write('memory 2 gb\nmolecule m {\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n0 1\n')
    for s, z, x, y, zz in atoms: f.write('%s %.6f %.6f %.6f\n' % (s, x, y, zz))
    f.write('}\n%s\nset {\n puream false\n scf_type %s\n e_convergence 1e-8\n d_convergence 1e-6\n}\n'
            % (basis_block(['H', 'O']), 'pk' if n <= 8 else 'direct'))
    f.write("import time\nt0 = time.time()\ngradient('scf')\nprint_out('SCFTIME %.2f\\n' % (time.time() - t0))\n")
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
# phase_times OUT: wall seconds up to the end of the monomer loop, of the pairs, and of the exchanges.
phase_times() {
  awk '/TOTAL WALL CLOCK TIME=/ { t = $5 } /Monomer SCF for layer/ { m = t }
       /FMO properties/ { d = t - m } /Data exchange of/ { x += $(NF - 1) }
       END { printf "%.1f %.1f %.1f\n", m, d, x }' "$1"
}

printf "%-10s %-22s %9s %9s %9s %9s %8s\n" cluster run "wall s" "monomer" "dimer" "exchange" "E(2), G(2) max, rms"
for n in $sizes; do
  make_inputs "$n"
  t1=$(korvid_run "$n" 1 1) speed=""
  for cfg in "1 1" "4 1" "4 2" "4 4"; do
    set -- $cfg
    if [ "$1" = 1 ]; then t=$t1; else t=$(korvid_run "$n" "$1" "$2"); fi
    out="w${n}_np$1_g$2.out"
    read -r m d x <<<"$(phase_times "$out")"
    e=$(awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' "$out" | tail -1)
    e="$e $(awk '/\(2\) MAXIMUM GRADIENT =/ {print $5, $9; exit}' "$out")"
    printf "%-10s %-22s %9s %9s %9s %9s %s\n" "(H2O)$n" "$1 proc, $2 group(s)" "$t" "$m" "$d" "$x" "$e"
    [ "$1" = 4 ] && speed="$speed $2 group(s) $(echo "$t1 / $t" | bc -l | cut -c1-5),"
    [ "$cfg" = "4 1" ] && t4=$t
    [ "$cfg" = "4 4" ] && t44=$t
  done
  echo "speed-up of 4 processes over 1:${speed%,}"
  if [ "$psi4" = 1 ]; then
    psi4 -n 4 -i "w$n.psi" -o "w$n.psi.out" >/dev/null 2>&1
    p=$(awk '/^SCFTIME/ { print $2 }' "w$n.psi.out")
    echo "psi4 RHF gradient of the cluster (4 threads): $p s; korvid FMO2 on 4 processes / psi4: 1 group" \
         "$(echo "$t4 / $p" | bc -l | cut -c1-5), 4 groups $(echo "$t44 / $p" | bc -l | cut -c1-5)"
  fi
done
