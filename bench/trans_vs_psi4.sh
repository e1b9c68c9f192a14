#!/usr/bin/env bash
# trans_vs_psi4.sh [options] [MOLECULE...]: the integral transformation of korvid (all occupied
# orbitals, frozen 1s cores, all MOs) after an RHF/6-31G(d) run, beside psi4's conventional MP2 on
# the same molecule, geometry (bohr) and basis (Cartesian d), on as many threads as korvid has
# processes. korvid's time is the transformation alone (bench/trans_bench); psi4's is the wall time
# of energy('mp2') with mp2_type conv and freeze_core minus that of the same SCF alone, i.e. its
# transformation plus the (cheap) MP2 sum.
#
#   --build DIR   korvid build directory with -DKORVID_BENCH=ON (default ./build)
#   --np "LIST"   process and thread counts (default "1 8")
#   --mwords N    korvid's memory in megawords (default 400)
#   --keep DIR    keep inputs and outputs in DIR
#   --variants "LIST"  which of mem_disk seg_disk mem_dir seg_dir to run (default all four; the
#                 stored ones need the whole AO integral file on disk, 13 GB for hexadecane)
#   --no-psi4     korvid alone
# MOLECULE: names of bench/molecules/*.xyz (default water10 hexadecane).
# korvid runs four ways: in memory or segmented (MPTRAN=1, at most NWORD words so that several
# passes are needed), with stored AO integrals or DIRTRF.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
build=$bench_root/build nps="1 8" mwords=400 keep= psi4=1 variants="mem_disk seg_disk mem_dir seg_dir"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --np) nps=$2; shift 2;;
    --mwords) mwords=$2; shift 2;;
    --keep) keep=$2; shift 2;;
    --variants) variants=$2; shift 2;;
    --no-psi4) psi4=0; shift;;
    -h|--help) sed -n '2,19p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water10 hexadecane)
[ -x "$build/bench/trans_bench" ] || { echo "no $build/bench/trans_bench: configure with -DKORVID_BENCH=ON" >&2; exit 2; }
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-trans.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
source "$bench_root/scripts/filenames.sh"

# run_korvid DIR DECK NP: the transformation bench on NP processes; prints its wall seconds.
run_korvid() {
  local dir=$1 deck=$2 np=$3 scr
  scr=$(mktemp -d "$dir/scr.XXXXXX")
  (korvid_bind_files "$scr" bench; export INPUT=$deck PUNCH=$scr/bench.dat PXJ_SCRATCH=$scr; unset OUTPUT
   "$build/bin/pxjkick" "$np" "$build/bench/trans_bench" -scr "$scr") >"$deck.$np.out" 2>&1
  rm -rf "$scr"
  awk '/TRANSFORMATION WALL SECONDS/ {print $4; exit}' "$deck.$np.out"
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1), mp2_type conv, freeze_core"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %4s %3s %10s %10s %10s %10s %9s %8s\n' molecule nbf np mem_disk seg_disk mem_dir seg_dir psi4_mp2 best/psi4
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  base=$(korvid_deck "$mol" "$name" default huckel "" "$mwords")
  for variant in mem_disk seg_disk mem_dir seg_dir; do
    case $variant in
      mem_disk) trans=" \$TRANS \$END";;
      seg_disk) trans=" \$TRANS MPTRAN=1 NWORD=$((mwords * 1000000 / 8)) \$END";;
      mem_dir) trans=" \$TRANS DIRTRF=.TRUE. \$END";;
      seg_dir) trans=" \$TRANS DIRTRF=.TRUE. MPTRAN=1 NWORD=$((mwords * 1000000 / 8)) \$END";;
    esac
    printf '%s\n%s\n' "$trans" "$base" >"$dir/$variant.inp"
  done
  for np in $nps; do
    times=()
    for variant in mem_disk seg_disk mem_dir seg_dir; do
      t=-
      case " $variants " in *" $variant "*) t=$(run_korvid "$dir" "$dir/$variant.inp" "$np");; esac
      times+=("${t:--}")
    done
    nbf=$(cat "$dir"/*.inp."$np".out 2>/dev/null | korvid_nbf /dev/stdin)
    pt=-
    if [ "$psi4" = 1 ]; then
      psi4_input "$mol" pk 8 >"$dir/scf.psi4in"
      sed -e "s/energy('scf')/energy('mp2')/" -e "s/  reference rhf/  reference rhf\n  mp2_type conv\n  freeze_core true/" \
        "$dir/scf.psi4in" | sed "s/set_num_threads(1)/set_num_threads($np)/" >"$dir/mp2.psi4in"
      sed -i "s/set_num_threads(1)/set_num_threads($np)/" "$dir/scf.psi4in"
      timed run_psi4 "$dir" scf.psi4in "scf.$np.psi4out" "$np"; ts=$ELAPSED
      timed run_psi4 "$dir" mp2.psi4in "mp2.$np.psi4out" "$np"; tm=$ELAPSED
      pt=$(awk -v a="$tm" -v b="$ts" 'BEGIN {printf "%.2f", a - b}')
    fi
    best=$(printf '%s\n' "${times[@]}" | grep -v '^-$' | sort -g | head -n 1)
    printf '%-12s %4s %3s %10s %10s %10s %10s %9s %8s\n' "$name" "${nbf:--}" "$np" "${times[@]}" "$pt" \
      "$(ratio "${best:-0}" "$pt")"
  done
done
