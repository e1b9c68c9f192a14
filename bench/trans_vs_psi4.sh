#!/usr/bin/env bash
# trans_vs_psi4.sh [options] [MOLECULE...]: the integral transformation of korvid after an
# RHF/6-31G(d) run (all MOs; all occupied orbitals correlated, or a frozen 1s core on every atom
# past helium), beside the transformation of psi4's conventional MP2 and of nwchem's MP2, on the
# same molecule, geometry (bohr) and basis (Cartesian d), psi4 on as many threads and nwchem on as
# many MPI ranks (one BLAS thread each) as korvid has processes.
#
# korvid's time is the transformation alone (bench/trans_bench, wall seconds of trfmcx), four
# ways: in memory or segmented (MPTRAN=1, at most NWORD words so that several passes are needed),
# with stored AO integrals or DIRTRF. The peers' columns:
#   psi4 mod   energy('mp2'), mp2_type conv: wall seconds of its MP2 module (whole seconds; its
#              presort, both half-transformations and the MP2 sum, after its AO integral file);
#   psi4 run   the whole mp2 run minus the same SCF alone (its AO integrals for the MP2 too);
#   nwchem     task mp2: wall seconds of its "mp2: moin" timer (the semi-direct transformation,
#              AO integrals computed inside it).
# best/peer is korvid's fastest variant over the faster of psi4 mod and nwchem.
#
#   --build DIR     korvid build directory with -DKORVID_BENCH=ON (default ./build)
#   --np "LIST"     process and thread counts (default "1 8")
#   --mwords N      korvid's MWORDS (default 400); the segmented variants get NWORD = N*10^6/8
#                   words, that is N megabytes (nwchem's deck has memory 2000 mb)
#   --cores "LIST"  fc (frozen core), all (every occupied orbital correlated) (default "fc all")
#   --keep DIR      keep inputs and outputs in DIR
#   --variants "LIST"  which of mem_disk seg_disk mem_dir seg_dir to run (default all four)
#   --no-psi4       leave psi4 out
#   --no-nwchem     leave nwchem out
#   --no-peers      korvid alone
# MOLECULE: names of bench/molecules/*.xyz (default water10 hexadecane).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build nps="1 8" mwords=400 keep= psi4=1 nwchem=1 cores="fc all"
variants="mem_disk seg_disk mem_dir seg_dir"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-psi4|--no-nwchem) bench_option "$@"; shift "$took";;
    --np) nps=$2; shift 2;;
    --cores) cores=$2; shift 2;;
    --variants) variants=$2; shift 2;;
    --no-peers) psi4=0 nwchem=0; shift;;
    -h|--help) sed -n '2,28p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water10 hexadecane)
for core in $cores; do
  case $core in fc|all) ;; *) echo "unknown core setting $core (fc or all)" >&2; exit 2;; esac
done
[ -x "$build/bench/trans_bench" ] || { echo "no $build/bench/trans_bench: configure with -DKORVID_BENCH=ON" >&2; exit 2; }
if [ "$psi4" = 1 ] && ! command -v psi4 >/dev/null 2>&1; then echo "psi4 is not installed (apt-get install psi4)" >&2; exit 2; fi
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-trans.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
source "$bench_root/scripts/filenames.sh"
mpi_root=; [ "$(id -u)" = 0 ] && mpi_root=--allow-run-as-root

# run_korvid DIR DECK NP CORE: the transformation bench on NP processes; prints its wall seconds.
# CORE all asks trans_bench for no frozen core (TRFCALL "print ncore"; the rest keep its defaults).
run_korvid() {
  local dir=$1 deck=$2 np=$3 core=$4 scr trf=
  [ "$core" = all ] && trf="0 0"
  scr=$(mktemp -d "$dir/scr.XXXXXX")
  (korvid_bind_files "$scr" bench; export INPUT=$deck PUNCH=$scr/bench.dat PXJ_SCRATCH=$scr; unset OUTPUT
   if [ -n "$trf" ]; then export TRFCALL=$trf; else unset TRFCALL; fi
   "$build/bin/pxjkick" "$np" "$build/bench/trans_bench" -scr "$scr") >"$deck.$np.$core.out" 2>&1
  rm -rf "$scr"
  awk '/TRANSFORMATION WALL SECONDS/ {print $4; exit}' "$deck.$np.$core.out"
}

psi4_module_wall() { awk '/Module time:/ {m = 1; next} m && /total time/ {t = $4; m = 0} END {print t}' "$1"; }
nwchem_trans_wall() { awk '$1 == "mp2:" && $2 == "moin" {print $11; exit}' "$1"; }
min_pos() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || a == "-") print b; else if (b == "" || b == "-") print a; else print (a + 0 < b + 0) ? a : b}'; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) (mp2_type conv); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null) (task mp2)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall seconds; core: fc = frozen 1s cores, all = every occupied orbital; best/peer = fastest korvid / faster of psi4 mod and nwchem"
printf '%-12s %4s %3s %4s %10s %10s %10s %10s %9s %9s %9s %9s\n' molecule nbf np core mem_disk seg_disk mem_dir seg_dir \
  "psi4 mod" "psi4 run" nwchem best/peer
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
    for core in $cores; do
      times=()
      for variant in mem_disk seg_disk mem_dir seg_dir; do
        t=-
        case " $variants " in *" $variant "*) t=$(run_korvid "$dir" "$dir/$variant.inp" "$np" "$core");; esac
        times+=("${t:--}")
      done
      nbf=$(cat "$dir"/*.inp."$np".$core.out 2>/dev/null | korvid_nbf /dev/stdin)
      pm=- pr=- nt=-
      if [ "$psi4" = 1 ]; then
        fz=true; [ "$core" = all ] && fz=false
        psi4_input "$mol" pk 8 | sed "s/set_num_threads(1)/set_num_threads($np)/" >"$dir/scf.$np.psi4in"
        sed -e "s/energy('scf')/energy('mp2')/" -e "s/  reference rhf/  reference rhf\n  mp2_type conv\n  freeze_core $fz/" \
          "$dir/scf.$np.psi4in" >"$dir/mp2.$np.$core.psi4in"
        timed run_psi4 "$dir" "scf.$np.psi4in" "scf.$np.psi4out" "$np"; ts=$ELAPSED
        timed run_psi4 "$dir" "mp2.$np.$core.psi4in" "mp2.$np.$core.psi4out" "$np"; tm=$ELAPSED
        pr=$(awk -v a="$tm" -v b="$ts" 'BEGIN {printf "%.2f", a - b}')
        pm=$(psi4_module_wall "$dir/mp2.$np.$core.psi4out"); pm=${pm:--}
      fi
      if [ "$nwchem" = 1 ]; then
        nwchem_mp2_input "$mol" "$core" energy >"$dir/mp2.$core.nw"
        (cd "$dir" && env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --oversubscribe -np "$np" nwchem "mp2.$core.nw" \
           >"mp2.$np.$core.nwout" 2>&1)
        rm -f "$dir"/bench.* 2>/dev/null
        nt=$(nwchem_trans_wall "$dir/mp2.$np.$core.nwout"); nt=${nt:--}
      fi
      best=$(printf '%s\n' "${times[@]}" | grep -v '^-$' | sort -g | head -n 1)
      peer=$(min_pos "$pm" "$nt")
      printf '%-12s %4s %3s %4s %10s %10s %10s %10s %9s %9s %9s %9s\n' "$name" "${nbf:--}" "$np" "$core" "${times[@]}" \
        "$pm" "$pr" "$nt" "$(if [ -n "$best" ] && [ "$peer" != - ]; then ratio "$best" "$peer"; else echo -; fi)"
    done
  done
done
