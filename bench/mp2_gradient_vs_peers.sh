#!/usr/bin/env bash
# mp2_gradient_vs_peers.sh [options] [MOLECULE...]: the frozen-core RHF-MP2/6-31G(d) analytic
# gradient (Cartesian d, the same bohr geometry) in korvid and nwchem, with psi4's all-electron
# conventional MP2 gradient for scale (psi4 1.3.2 has no conventional frozen-core MP2 gradient).
# korvid runs CODE=SERIAL CPHFBS=BASISAO from the stored integral file and with direct integrals,
# and the integral-direct distributed code CODE=ZUV;
# nwchem runs task mp2 gradient with freeze atomic on NP MPI ranks; psi4 gradient('mp2') with
# mp2_type conv, scf_type pk, on NP threads. Each cell is the whole-run wall time in seconds; the
# ratios are korvid (stored, direct, zuv) over nwchem (below 1: korvid ahead); the last columns are the
# largest gradient-component difference of korvid to nwchem and the energy difference.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --procs "N.."  process counts (default "1"); korvid runs the serial code on every process
#   --mwords N     korvid MWORDS (default 150)
#   --keep DIR     keep inputs and outputs in DIR
#   --kinds "K.."  korvid cells to run, of stored direct zuv (default all three)
#   --no-psi4      leave psi4 out (its all-electron conventional gradient is slow)
#   --no-peers     time korvid alone
#   --pxj          korvid runs the distributed-data code (CODE=PXJ, direct integrals, MEMPXJ
#                  from --mempxj, default 200) on NP processes instead of the two serial runs;
#                  its column stands under "k stored", and a second pass at np 1 gives the
#                  parallel efficiency t(1) / (np t(np)) in the last column
#   --mempxj N     distributed memory of the PXJ runs (millions of words, default 200)
# MOLECULE: names of bench/molecules/*.xyz (default water10: 190 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1" keep= peers=1 psi4=1 mwords=150 kinds="stored direct zuv" pxj=0 mempxj=200 t1=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--mwords|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    --kinds) kinds=$2; shift 2;;
    --no-peers) peers=0 psi4=0; shift;;
    --pxj) pxj=1 kinds=pxj; shift;;
    --mempxj) mempxj=$2; shift 2;;
    -h|--help) sed -n '2,25p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
# --pxj replaces the korvid kinds, whichever order the options came in.
[ "$pxj" = 1 ] && kinds=pxj
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water10)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid: the RHF deck of the SCF benchmarks with MPLEVL=2, RUNTYP=GRADIENT and $MP2.
korvid_grad_deck() {
  local mol=$1 title=$2 direct=$3 extra="" code="CODE=SERIAL CPHFBS=BASISAO"
  [ "$direct" = 1 ] && extra="DIRSCF=.TRUE."
  [ "$direct" = zuv ] && code="CODE=ZUV"
  korvid_deck "$mol" "$title" default huckel "$extra" "$mwords" |
    sed -e 's/RUNTYP=ENERGY/RUNTYP=GRADIENT MPLEVL=2/' -e "s/^ \\\$SCF NCONV=8/ \$SCF NCONV=10/" \
        -e "s/^ \\\$DATA/ \$MP2 $code \$END\n \$DATA/"
}
korvid_pxj_deck() {
  korvid_deck "$1" "$2" default huckel "DIRSCF=.TRUE." "$mwords" |
    sed -e 's/RUNTYP=ENERGY/RUNTYP=GRADIENT MPLEVL=2/' -e "s/^ \\\$SCF NCONV=8/ \$SCF NCONV=10/" \
        -e "s/^ \\\$SYSTEM MWORDS=\([0-9]*\)/ \$SYSTEM MWORDS=\\1 MEMPXJ=$mempxj/" \
        -e "s/^ \\\$DATA/ \$MP2 CODE=PXJ \$END\n \$DATA/"
}
psi4_grad_input() {
  psi4_input "$1" pk 4 | sed -e "s/set_num_threads(1)/set_num_threads($2)/" -e "s/^energy('scf')/gradient('mp2')/" \
    -e "s/^  reference rhf/  reference rhf\n  mp2_type conv\n  freeze_core false/"
}
mpi_root=; [ "$(id -u)" = 0 ] && mpi_root=--allow-run-as-root

korvid_mp2_energy() { awk '/E\(MP2\)=/ {print $2; exit}' "$1"; }
nwchem_mp2_energy() { awk '/Total MP2 energy/ {print $4; exit}' "$1"; }
# Gradient components, one per line, atom by atom.
korvid_grad() { awk '/GRADIENT OF THE ENERGY/ {g = 1; next} g && /E.X/ {r = 1; next}
                     r && NF == 5 {print $3; print $4; print $5; next} r && /MAXIMUM GRADIENT/ {exit}' "$1"; }
nwchem_grad() { awk '/mp2 ENERGY GRADIENTS/ {g = 1; next} g && NF == 8 && $1 ~ /^[0-9]+$/ {print $6; print $7; print $8}
                     g && /^ *$/ && n++ > 2 {exit}' "$1"; }
# A ratio, or "-" for a cell that did not run.
cell_ratio() { if [ -z "$1" ] || [ "$1" = - ]; then echo -; else ratio "$1" "$2"; fi; }
maxdiff() { paste <(echo "$1") <(echo "$2") | awk 'NF == 2 {d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d} END {printf "%.1e", m}'; }

echo "korvid: $build; nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "whole-run wall seconds; ratio = korvid / nwchem (stored, direct, zuv); dG = max |g(korvid) - g(nwchem)| (6 decimals printed by nwchem)"
printf '%-10s %3s %4s | %-9s %-9s %-9s | %-9s %-9s | %-16s | %-8s %s\n' molecule np nbf "k stored" "k direct" "k zuv" \
  nwchem "psi4 (ae)" ratio dG "E(korvid)-E(nwchem)"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.$np; mkdir -p "$dir"
    declare -A run=()
    for kind in $kinds; do
      if [ "$kind" = pxj ]; then korvid_pxj_deck "$mol" "$name MP2 GRADIENT/6-31G(D)" >"$dir/$kind.inp"; else
      korvid_grad_deck "$mol" "$name MP2 GRADIENT/6-31G(D)" "$(case $kind in direct) echo 1;; zuv) echo zuv;; *) echo 0;; esac)" \
        >"$dir/$kind.inp"; fi
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$kind.inp" "$np" \
         >"$kind.out" 2>"$kind.err"; echo "$ELAPSED" >"k_$kind.time")
      run[$kind]=$(cat "$dir/k_$kind.time")
    done
    first=${kinds%% *}
    nbf=$(korvid_nbf "$dir/$first.out")
    # The PXJ runs stand in the "k stored" column; their parallel efficiency is taken against the
    # first process count given.
    if [ "$pxj" = 1 ]; then run[stored]=${run[pxj]}; [ -z "$t1" ] && t1=${run[pxj]} t1np=$np
      de_eff=$(awk -v a="$t1" -v n1="$t1np" -v b="${run[pxj]}" -v n="$np" 'BEGIN{printf "%.2f", a*n1/(n*b)}'); fi
    run[nwchem]=- run[psi4]=- dg=- de=-
    if [ "$peers" = 1 ]; then
      nwchem_mp2_input "$mol" fc gradient >"$dir/grad.nw"
      (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --oversubscribe -np "$np" nwchem grad.nw >grad.nwout 2>&1; echo "$ELAPSED" >n.time)
      run[nwchem]=$(cat "$dir/n.time")
      dg=$(maxdiff "$(korvid_grad "$dir/$first.out")" "$(nwchem_grad "$dir/grad.nwout")")
      de=$(ediff "$(korvid_mp2_energy "$dir/$first.out")" "$(nwchem_mp2_energy "$dir/grad.nwout")")
    fi
    if [ "$psi4" = 1 ]; then
      psi4_grad_input "$mol" "$np" >"$dir/grad.psi4in"
      timed run_psi4 "$dir" grad.psi4in grad.psi4out "$np"; run[psi4]=$ELAPSED
    fi
    printf '%-10s %3s %4s | %-9s %-9s %-9s | %-9s %-9s | %-16s | %-8s %s\n' "$name" "$np" "$nbf" "${run[stored]:--}" \
      "${run[direct]:--}" "${run[zuv]:--}" "${run[nwchem]}" "${run[psi4]}" \
      "$(cell_ratio "${run[stored]:-}" "${run[nwchem]}"),$(cell_ratio "${run[direct]:-}" "${run[nwchem]}"),$(cell_ratio "${run[zuv]:-}" "${run[nwchem]}")" \
      "$dg" "$de${de_eff:+ eff $de_eff}"
    unset run
  done
done
