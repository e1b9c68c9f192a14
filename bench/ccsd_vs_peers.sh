#!/usr/bin/env bash
# ccsd_vs_peers.sh [options] [MOLECULE...]: frozen-core CCSD/6-31G(d) energies in korvid, psi4
# (ccenergy) and nwchem (TCE) on the same bohr geometry and the same basis digits (the 6-31G(d)
# numbers of the test decks' $DATA cards, given to all three programs as $DATA cards, a psi4
# basis block and an nwchem basis block, Cartesian d), one process and one thread each, all three
# on the system's OpenBLAS. The amplitudes converge to 1e-7 (korvid ICONV=7, psi4 r_convergence
# 1e-7, nwchem thresh 1e-7), the SCF to a density change of 1e-8. Each cell prints the whole-run
# wall time and the CC step's: korvid from the end of the SCF to the end of the amplitude
# iterations (transformation, sort, iterations); psi4 cctransort's module time (whole seconds)
# and ccenergy's wall time from its timer.dat; nwchem the wall times of the TCE transformation
# and iterations. Then korvid's ratios to the faster peer (below 1: korvid ahead), the iteration
# counts and the energy differences.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-nwchem    leave nwchem out
# MOLECULE: names of bench/molecules/*.xyz with H, C and O only (default water3 benzene: 57 and 102
# functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1 nwchem=1 mwords=250
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-peers|--no-nwchem) bench_option "$@"; shift "$took";;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water3 benzene)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1

source "$(dirname "$0")/cc_common.sh"
# CC step times, iteration counts and energies.
korvid_cc_wall() {
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /END OF RHF CALCULATION/ {rhf = 1} rhf && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CC AMPLITUDE ITERATIONS/ {done = 1} done && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_cc_iters() { grep -c ' ITER:' "$1"; }
korvid_cc_energy() { awk '/COUPLED-CLUSTER ENERGY E\(CCSD\) =/ {print $NF; exit}' "$1"; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / CC step (iterations); ratio = korvid / faster peer, whole run and CC step"
printf '%-9s %4s | %-18s | %-18s | %-18s | %-5s %-5s | %s\n' molecule nbf korvid "psi4 ccenergy" "nwchem tce" run cc \
  "E(korvid)-E(psi4), E(korvid)-E(nwchem)"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  korvid_cc_deck "$mol" "$name CCSD/6-31G(D)" >"$dir/cc.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" cc.inp 1 >cc.out 2>cc.err
   echo "$ELAPSED" >k.time)
  krun=$(cat "$dir/k.time") kcc=$(korvid_cc_wall "$dir/cc.out") kit=$(korvid_cc_iters "$dir/cc.out")
  ken=$(korvid_cc_energy "$dir/cc.out") nbf=$(korvid_nbf "$dir/cc.out")
  prun=- pcc=- pit=- pen= nrun=- ncc=- nit=- nen=
  if [ "$peers" = 1 ]; then
    psi4_cc_input "$mol" >"$dir/cc.psi4in"
    timed run_psi4 "$dir" cc.psi4in cc.psi4out 1; prun=$ELAPSED
    pcc=$(psi4_cc_wall "$dir/cc.psi4out") pit=$(psi4_cc_iters "$dir/cc.psi4out") pen=$(psi4_cc_energy "$dir/cc.psi4out")
    if [ "$nwchem" = 1 ]; then
      mkdir -p "$dir/nw"
      (cd "$dir/nw" && nwchem_cc_input "$mol" "$name" >cc.nw && timed nwchem cc.nw >cc.nwout 2>&1; echo "$ELAPSED" >n.time)
      nrun=$(cat "$dir/nw/n.time") ncc=$(nwchem_cc_wall "$dir/nw/cc.nwout") nit=$(nwchem_cc_iters "$dir/nw/cc.nwout")
      nen=$(nwchem_cc_energy "$dir/nw/cc.nwout")
    fi
  fi
  best_run=$(min_pos "$prun" "$nrun") best_cc=$(min_pos "$pcc" "$ncc")
  printf '%-9s %4s | %7s/%-6s (%3s) | %7s/%-6s (%3s) | %7s/%-6s (%3s) | %-5s %-5s | %s %s\n' "$name" "$nbf" \
    "$krun" "$kcc" "$kit" "$prun" "$pcc" "$pit" "$nrun" "$ncc" "$nit" "$(cell_ratio "$krun" "$best_run")" \
    "$(cell_ratio "$kcc" "$best_cc")" "$(ediff "$ken" "$pen")" "$(ediff "$ken" "$nen")"
done
