#!/usr/bin/env bash
# fmo_efp.sh [--build DIR] [--keep DIR] [--n N] [--waters M] [--reps R] [--cores LIST] [--procs "P ..."]:
# FMO2-RHF/6-31G(d) (Cartesian d) of (H2O)N (one water a fragment, on the 5.5 bohr lattice of
# bench/fmo2.sh) among M built-in H2ORHF effective-fragment waters (bench/molecules/
# make_efp_waters.py: oxygens 9 bohr and more from the cluster's atoms, 5.2 bohr apart), beside
# the same FMO2 without the fragments, on 1 and 4 processes (--procs). No other program runs FMO with
# effective fragments, so the peer is korvid's own FMO2 without them: the table gives the medians
# of R runs (alternating with and without fragments), the ratio with/without, the n-mer SCFs'
# induced-dipole steps (the sum of their "WALL TIME OF THE FRAGMENTS' INDUCED DIPOLES" lines, in
# the first run) and the energies. On a shared, loaded machine the wall times follow the load;
# the CPU columns (medians of the processes' user + system seconds, summed over the processes)
# do not, and their ratio is the one to compare. Results: bench/README-fmo-efp.md.
# Defaults N=16, M=200, R=3, cores 0-2 (the timing cores; 4 processes on them share 3 cores).
# Not part of the tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep="" n=16 m=200 reps=3 cores=0-2 procs="1 4"
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build|--keep) bench_option "$@"; shift "$took" ;;
    --n) n=$2; shift 2 ;;
    --waters) m=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --procs) procs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--keep DIR] [--n N] [--waters M] [--reps R] [--cores LIST] [--procs \"P ...\"]"; exit 2 ;;
  esac
done
bench_workdir "$keep"
cd "$work" || exit 2

N=$n python3 - <<'PY'
import os
n = int(os.environ['N'])
side = 1
while side ** 3 < n: side += 1
atoms = []
for k in range(n):
    i, j, l = k % side, (k // side) % side, k // (side * side)
    x, y, z = 5.5 * i, 5.5 * j, 5.5 * l
    atoms += [('O', 8, x, y, z), ('H', 1, x + 1.43, y + 1.107, z), ('H', 1, x - 1.43, y + 1.107, z)]
vals = [str(k + 1) for k in range(n) for _ in range(3)]
indat = ',\n  '.join(','.join(vals[i:i + 15]) for i in range(0, len(vals), 15))
with open('cluster.xyz', 'w') as f:
    for s, z, x, y, zz in atoms: f.write('%s %d %.6f %.6f %.6f\n' % (s, z, x, y, zz))
with open('plain.inp', 'w') as f:
    f.write(' $CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $END\n')
    f.write(' $SYSTEM MWORDS=50 $END\n $SCF CONV=1.0E-07 $END\n')
    f.write(' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n')
    f.write(' $FMO    NFRAG=%d INDAT(1)=%s $END\n $FMOXYZ\n' % (n, indat))
    for s, z, x, y, zz in atoms: f.write(' %s %d %.6f %.6f %.6f\n' % (s, z, x, y, zz))
    f.write(' $END\n $DATA\n(H2O)%d\nC1\nH 1\nO 8\n $END\n' % n)
PY
{ cat plain.inp; echo ' $EFRAG'; echo 'COORD=CART'; python3 "$root/bench/molecules/make_efp_waters.py" cluster.xyz "$m"
  echo ' $END'; } >efp.inp

# one NAME NPROC REP: wall seconds of the run.
one() {
  local tag=$1_np$2_$3
  cp "$1.inp" "$tag.inp"
  KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 OPENBLAS_NUM_THREADS=1 taskset -c "$cores" \
    "$root/korvid-run" "$tag.inp" "$2" >"$tag.out" 2>&1
  awk '/TOTAL WALL CLOCK TIME=/ { t = $5 } END { printf "%.2f\n", t }' "$tag.out"
}
# cpu NAME NPROC REP: user + system seconds of all processes of that run.
cpu() {
  awk '/^ *[0-9]+: [0-9.]+ \+ [0-9.]+ = [0-9.]+$/ { s += $NF } END { printf "%.2f\n", s }' "$1_np$2_$3.out"
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "load before: $(uptime)"
printf "%-6s %10s %10s %8s %10s %10s %8s %12s %18s %18s\n" procs "plain s" "efp s" ratio "plain cpu" "efp cpu" "cpu ratio" \
  "dipoles s" "E(2) plain" "E(2) efp"
for np in $procs; do
  tp="" te="" cp="" ce=""
  for r in $(seq 1 "$reps"); do
    tp="$tp $(one plain "$np" "$r")"
    cp="$cp $(cpu plain "$np" "$r")"
    te="$te $(one efp "$np" "$r")"
    ce="$ce $(cpu efp "$np" "$r")"
  done
  mp=$(echo "$tp" | median) me=$(echo "$te" | median)
  mcp=$(echo "$cp" | median) mce=$(echo "$ce" | median)
  out=efp_np${np}_1.out
  step=$(awk '/WALL TIME OF THE FRAGMENTS. INDUCED DIPOLES IN THE SCF=/ { s += $(NF - 4) } END { printf "%.2f\n", s }' "$out")
  ep=$(awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' plain_np${np}_1.out | tail -1)
  ee=$(awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' "$out" | tail -1)
  printf "%-6s %10s %10s %8s %10s %10s %8s %12s %18s %18s\n" "$np" "$mp" "$me" "$(echo "$me / $mp" | bc -l | cut -c1-5)" \
    "$mcp" "$mce" "$(echo "$mce / $mcp" | bc -l | cut -c1-5)" "$step" "$ep" "$ee"
done
echo "load after: $(uptime)"
