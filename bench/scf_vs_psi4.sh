#!/usr/bin/env bash
# scf_vs_psi4.sh [options] [MOLECULE...]: whole-run RHF/6-31G(d) benchmark of korvid against psi4
# on the same molecule, geometry (bohr) and basis (Cartesian d). korvid runs through ./korvid-run
# with the binaries of an existing build (KORVID_NO_BUILD=1); psi4 with scf_type pk on one thread.
# Prints one table row per molecule: basis functions, wall times and their ratio, iterations and
# the two energies.
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --conv C         korvid's converger: noconv (extrapolation and damping; default while DIIS and
#                    SOSCF are not in), diis, soscf, or default (the program's own choice)
#   --guess G        korvid's initial orbitals: hcore (default) or huckel
#   --scf "KEYS"     further $SCF keywords for korvid, e.g. "DAMP=.TRUE."
#   --scf-type T     psi4's scf_type (default pk)
#   --keep DIR       keep inputs and outputs in DIR
#   --no-psi4        time korvid alone (psi4 columns empty), e.g. to compare convergers
# MOLECULE: names of bench/molecules/*.xyz (default propane octane hexadecane: 61, 156 and 308
# basis functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build conv=noconv guess=hcore scf= scftype=pk keep= psi4=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    --conv) conv=$2; shift 2;;
    --guess) guess=$2; shift 2;;
    --scf) scf=$2; shift 2;;
    --scf-type) scftype=$2; shift 2;;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(propane octane hexadecane)
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

echo "korvid: $build (converger $conv${scf:+ $scf}, guess $guess); psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type $scftype, 1 thread"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %5s %10s %10s %7s %6s %6s %18s %18s %9s\n' molecule nbf korvid_s psi4_s ratio k_it p_it E_korvid E_psi4 diff
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  korvid_deck "$mol" "$name RHF/6-31G(D)" "$conv" "$guess" "$scf" 100 >"$dir/$name.inp" || exit 2
  psi4_input "$mol" "$scftype" 4 >"$dir/$name.psi4in"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$name.inp" 1 \
     >"$name.out" 2>"$name.err"; echo "$ELAPSED" >korvid.time)
  if [ "$psi4" = 1 ]; then
    timed run_psi4 "$dir" "$name.psi4in" "$name.psi4out" 1; echo "$ELAPSED" >"$dir/psi4.time"
  else
    echo - >"$dir/psi4.time"; : >"$dir/$name.psi4out"
  fi
  kt=$(cat "$dir/korvid.time") pt=$(cat "$dir/psi4.time")
  ke=$(korvid_energy "$dir/$name.out") pe=$(psi4_energy "$dir/$name.psi4out"); [ -n "$pe" ] && pe=$(printf "%.10f" "$pe")
  ki=$(korvid_iters "$dir/$name.out")
  [ "$(korvid_converged "$dir/$name.out")" = NO ] && ki="${ki}*"
  printf '%-14s %5s %10s %10s %7s %6s %6s %18s %18s %9s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$kt" "$pt" \
    "$(ratio "$kt" "$pt")" "${ki:--}" "$([ "$psi4" = 1 ] && psi4_iters "$dir/$name.psi4out" || echo -)" "${ke:--}" "${pe:--}" "$(ediff "$ke" "$pe")"
done
echo "(ratio = korvid wall time / psi4 wall time; * = korvid's SCF did not converge)"
