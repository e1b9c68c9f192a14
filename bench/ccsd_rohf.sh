#!/usr/bin/env bash
# ccsd_rohf.sh [options] [MOLECULE:BASIS...]: frozen-core open-shell CCSD on an ROHF reference in
# korvid, psi4 (ccenergy) and nwchem (TCE) on the same bohr geometry, one process and one thread
# each, all three on the system's OpenBLAS. BASIS is 631gd (the 6-31G(d) digits of the test decks,
# given to all three programs as $DATA cards, a psi4 basis block and an nwchem basis block) or
# ccpvtz (each program's own cc-pVTZ library, whose rounded digits move the energies by about
# 1e-7); d and f functions are Cartesian. The multiplicity is the molecule file's "#mult" line.
# The amplitudes converge to 1e-7 (korvid ICONV=7, psi4 r_convergence 1e-7, nwchem thresh 1e-7),
# the SCF to a density change of 1e-8. Each cell prints the whole-run wall time and the CC
# step's: korvid from the end of the ROHF to the end of the amplitude iterations (transformation,
# sort, iterations); psi4 cctransort's module time (whole seconds) and ccenergy's wall time from
# its timer.dat; nwchem the wall times of the TCE transformation and iterations. Then korvid's
# ratios to the faster peer (below 1: korvid ahead), the iteration counts and the energy
# differences. The frozen-core energies differ from the peers' by up to a few 1e-5 Eh: korvid's
# ROHF canonicalises the doubly occupied block differently, which mixes core and valence.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-nwchem    leave nwchem out
# MOLECULE: names of bench/molecules/*.xyz with a "#mult" line (default phenyl:631gd
# methylene:ccpvtz, about 105 and 70 functions).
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
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(phenyl:631gd methylene:ccpvtz)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1

source "$(dirname "$0")/cc_common.sh"
source "$(dirname "$0")/cc_rohf_common.sh"
# CC step times, iteration counts and energies.
korvid_cc_wall() {
  awk '/END OF ROHF CALCULATION/ {rohf = 1} rohf && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CCSD AMPLITUDE ITERATIONS/ {done = 1} done && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_cc_iters() { grep -c '^ ITERATION: .*CCSD CORR E=' "$1"; }
korvid_cc_energy() { awk '/CCSD ENERGY:/ {print $3; exit}' "$1"; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / CC step (iterations); ratio = korvid / faster peer, whole run and CC step"
printf '%-18s %4s | %-18s | %-18s | %-18s | %-5s %-5s | %s\n' case nbf korvid "psi4 ccenergy" "nwchem tce" run cc \
  "E(korvid)-E(psi4), E(korvid)-E(nwchem)"
for c in "${cases[@]}"; do
  rohf_case "$c"
  korvid_rohf_cc_deck "$mol" "$name ROHF-CCSD" "$mult" "$basis" CCSD >"$dir/cc.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" cc.inp 1 >cc.out 2>cc.err
   echo "$ELAPSED" >k.time)
  krun=$(cat "$dir/k.time") kcc=$(korvid_cc_wall "$dir/cc.out") kit=$(korvid_cc_iters "$dir/cc.out")
  ken=$(korvid_cc_energy "$dir/cc.out") nbf=$(korvid_nbf "$dir/cc.out")
  prun=- pcc=- pit=- pen= nrun=- ncc=- nit=- nen=
  if [ "$peers" = 1 ]; then
    psi4_cc_job "$mol" "$mult" "$basis" rohf ccsd >"$dir/cc.psi4in"
    timed run_psi4 "$dir" cc.psi4in cc.psi4out 1; prun=$ELAPSED
    pcc=$(psi4_cc_wall "$dir/cc.psi4out") pit=$(psi4_cc_iters "$dir/cc.psi4out") pen=$(psi4_cc_energy "$dir/cc.psi4out")
    if [ "$nwchem" = 1 ]; then
      mkdir -p "$dir/nw"
      (cd "$dir/nw" && nwchem_rohf_cc_input "$mol" "$name" "$mult" "$basis" ccsd >cc.nw && timed nwchem cc.nw >cc.nwout 2>&1
       echo "$ELAPSED" >n.time)
      nrun=$(cat "$dir/nw/n.time") ncc=$(nwchem_cc_wall "$dir/nw/cc.nwout") nit=$(nwchem_cc_iters "$dir/nw/cc.nwout")
      nen=$(nwchem_cc_energy "$dir/nw/cc.nwout")
    fi
  fi
  best_run=$(min_pos "$prun" "$nrun") best_cc=$(min_pos "$pcc" "$ncc")
  printf '%-18s %4s | %7s/%-6s (%3s) | %7s/%-6s (%3s) | %7s/%-6s (%3s) | %-5s %-5s | %s %s\n' "$name:$basis" "$nbf" \
    "$krun" "$kcc" "$kit" "$prun" "$pcc" "$pit" "$nrun" "$ncc" "$nit" "$(cell_ratio "$krun" "$best_run")" \
    "$(cell_ratio "$kcc" "$best_cc")" "$(ediff "$ken" "$pen")" "$(ediff "$ken" "$nen")"
done
