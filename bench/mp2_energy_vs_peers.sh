#!/usr/bin/env bash
# mp2_energy_vs_peers.sh [options] [MOLECULE...]: frozen-core RHF-MP2/6-31G(d) energies in korvid,
# psi4 and nwchem on the same geometry (bohr) and Cartesian basis. korvid runs CODE=SERIAL: on one
# process the segmented transformation from the stored integral file (METHOD=2) and from direct
# integrals (DIRSCF), on more processes METHOD=4; and the distributed-data code (CODE=PXJ, direct
# integrals, MEMPXJ of --mempxj) on every process count; psi4 mp2_type conv (scf_type pk) on as many
# threads, nwchem task mp2 on as many MPI ranks. Each cell prints the whole-run wall time and the
# MP2 step's own wall time (korvid: the wall clock of the MP2 step; psi4: its last module's total
# time, whole seconds; nwchem: the "mp2: total" timer), then korvid's ratio to the faster peer
# (below 1: korvid ahead) and the energy differences; the CODE=PXJ cell and its ratios follow, then
# the integral-direct code (CODE=ZUV, on every process count) and its ratios.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --procs "N.."  process counts (default "1 8")
#   --mwords N     korvid MWORDS (default 262: the 2000 MB nwchem is given)
#   --mempxj N     korvid MEMPXJ of the CODE=PXJ runs (default 200)
#   --keep DIR     keep inputs and outputs in DIR
#   --kinds "K.."  korvid cells to run, of stored direct pxj zuv (default all; direct on one process)
#   --no-psi4      leave psi4 out (its conventional MP2 is slow)
#   --no-peers     time korvid alone
# MOLECULE: names of bench/molecules/*.xyz (default water10 hexadecane: 190 and 308 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= peers=1 psi4=1 mwords=262 mempxj=200 only="stored direct pxj zuv"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--mwords|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    --mempxj) mempxj=$2; shift 2;;
    --kinds) only=$2; shift 2;;
    --no-peers) peers=0 psi4=0; shift;;
    -h|--help) sed -n '2,22p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water10 hexadecane)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid: the RHF deck of the SCF benchmarks (Huckel guess, the default converger) with MPLEVL=2 and $MP2 (and DIRSCF for the direct run).
korvid_mp2_deck() {
  local mol=$1 title=$2 method=$3 direct=$4 extra="" mp2="CODE=SERIAL METHOD=$3" dist=""
  [ "$direct" = 1 ] && extra="DIRSCF=.TRUE."
  [ "$method" = PXJ ] && mp2="CODE=PXJ" dist=" MEMPXJ=$mempxj"
  [ "$method" = ZUV ] && mp2="CODE=ZUV"
  korvid_deck "$mol" "$title" default huckel "$extra" "$mwords" |
    sed -e 's/RUNTYP=ENERGY/RUNTYP=ENERGY MPLEVL=2/' -e "s/^ \\\$SCF NCONV=8/ \$SCF NCONV=10/" \
        -e "s/^ \\\$SYSTEM MWORDS=$mwords/ \$SYSTEM MWORDS=$mwords$dist/" \
        -e "s/^ \\\$DATA/ \$MP2 $mp2 \$END\n \$DATA/"
}
psi4_mp2_input() {
  psi4_input "$1" pk 4 | sed -e "s/set_num_threads(1)/set_num_threads($2)/" -e "s/^energy('scf')/energy('mp2')/" \
    -e "s/^  reference rhf/  reference rhf\n  mp2_type conv\n  freeze_core true/"
}
mpi_root=; [ "$(id -u)" = 0 ] && mpi_root=--allow-run-as-root

# MP2 step times and energies.
korvid_mp2_wall() {
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /DONE WITH MP2 ENERGY/ {before = w; seen = 1}
       seen && /TOTAL WALL CLOCK TIME=/ {printf "%.2f", $5 - before; exit}' "$1"
}
korvid_mp2_energy() { awk '/E\(MP2\)=/ {print $2; exit}' "$1"; }
psi4_mp2_wall() { awk '/Module time:/ {m = 1; next} m && /total time/ {t = $4; m = 0} END {print t}' "$1"; }
psi4_mp2_energy() { awk '/MP2 Total Energy \(a.u.\)/ && !/SCS|SOS/ {e = $NF} END {print e}' "$1"; }
nwchem_mp2_wall() { awk '$1 == "mp2:" && $2 == "tota" {print $11; exit}' "$1"; }
nwchem_mp2_energy() { awk '/Total MP2 energy/ {print $4; exit}' "$1"; }
# A ratio, or "-" for a cell that did not run.
cell_ratio() { if [ -z "$1" ] || [ "$1" = - ]; then echo -; else ratio "$1" "$2"; fi; }
min_pos() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || a == "-") print b; else if (b == "" || b == "-") print a; else print (a + 0 < b + 0) ? a : b}'; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / MP2 step; ratio = korvid (stored,direct) / faster peer, whole run and MP2 step"
printf '%-10s %3s %4s | %-17s %-17s %-17s %-17s | %-15s %-15s | %-11s %-11s %-11s %-11s | %s\n' molecule np nbf \
  "korvid stored" "korvid direct" "korvid pxj" "korvid zuv" "psi4 conv" "nwchem mp2" "ratio run" "ratio mp2" \
  "pxj run/mp2" "zuv run/mp2" "E(korvid)-E(psi4), E(korvid)-E(nwchem), E(pxj)-E(psi4), E(zuv)-E(nwchem)"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.$np; mkdir -p "$dir"
    declare -A run=() mp2=() en=()
    # One process: segmented from the stored file and direct; more: METHOD=4 over the processes.
    kinds=
    for kind in $only; do [ "$kind" = direct ] && [ "$np" != 1 ] || kinds="$kinds $kind"; done
    for kind in $kinds; do
      method=2; [ "$np" != 1 ] && method=4
      [ "$kind" = pxj ] && method=PXJ
      [ "$kind" = zuv ] && method=ZUV
      korvid_mp2_deck "$mol" "$name MP2/6-31G(D)" "$method" "$([ $kind = direct ] && echo 1 || echo 0)" >"$dir/$kind.inp"
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$kind.inp" "$np" \
         >"$kind.out" 2>"$kind.err"; echo "$ELAPSED" >"k_$kind.time")
      run[$kind]=$(cat "$dir/k_$kind.time"); mp2[$kind]=$(korvid_mp2_wall "$dir/$kind.out")
      en[$kind]=$(korvid_mp2_energy "$dir/$kind.out")
    done
    first=${kinds# }; first=${first%% *}
    nbf=$(korvid_nbf "$dir/$first.out")
    run[psi4]=- mp2[psi4]=- en[psi4]=
    if [ "$psi4" = 1 ]; then
      psi4_mp2_input "$mol" "$np" >"$dir/mp2.psi4in"
      timed run_psi4 "$dir" mp2.psi4in mp2.psi4out "$np"; run[psi4]=$ELAPSED
      mp2[psi4]=$(psi4_mp2_wall "$dir/mp2.psi4out"); en[psi4]=$(psi4_mp2_energy "$dir/mp2.psi4out")
    fi
    if [ "$peers" = 1 ]; then
      nwchem_mp2_input "$mol" fc energy >"$dir/mp2.nw"
      (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --oversubscribe -np "$np" nwchem mp2.nw >mp2.nwout 2>&1; echo "$ELAPSED" >n.time)
      run[nwchem]=$(cat "$dir/n.time"); mp2[nwchem]=$(nwchem_mp2_wall "$dir/mp2.nwout")
      en[nwchem]=$(nwchem_mp2_energy "$dir/mp2.nwout")
    else
      run[nwchem]=- mp2[nwchem]=- en[nwchem]=
    fi
    best_run=$(min_pos "${run[psi4]}" "${run[nwchem]}"); best_mp2=$(min_pos "${mp2[psi4]}" "${mp2[nwchem]}")
    # Ratios of each korvid cell (stored, then direct on one process) to the faster peer.
    rr=$(cell_ratio "${run[stored]:-}" "$best_run") rm=$(cell_ratio "${mp2[stored]:-}" "$best_mp2")
    if [ "$np" = 1 ]; then
      rr="$rr,$(cell_ratio "${run[direct]:-}" "$best_run")" rm="$rm,$(cell_ratio "${mp2[direct]:-}" "$best_mp2")"
    fi
    rp="$(cell_ratio "${run[pxj]:-}" "$best_run")/$(cell_ratio "${mp2[pxj]:-}" "$best_mp2")"
    rz="$(cell_ratio "${run[zuv]:-}" "$best_run")/$(cell_ratio "${mp2[zuv]:-}" "$best_mp2")"
    printf '%-10s %3s %4s | %8s/%-8s %8s/%-8s %8s/%-8s %8s/%-8s | %7s/%-7s %7s/%-7s | %-11s %-11s %-11s %-11s | %s %s %s %s\n' \
      "$name" "$np" "$nbf" "${run[stored]:--}" "${mp2[stored]:--}" "${run[direct]:--}" "${mp2[direct]:--}" \
      "${run[pxj]:--}" "${mp2[pxj]:--}" "${run[zuv]:--}" "${mp2[zuv]:--}" "${run[psi4]}" "${mp2[psi4]}" "${run[nwchem]}" "${mp2[nwchem]}" "$rr" "$rm" \
      "$rp" "$rz" "$(ediff "${en[stored]:-}" "${en[psi4]:-}")" "$(ediff "${en[stored]:-}" "${en[nwchem]:-}")" \
      "$(ediff "${en[pxj]:-}" "${en[psi4]:-}")" "$(ediff "${en[zuv]:-}" "${en[nwchem]:-}")"
    unset run mp2 en
  done
done
