#!/usr/bin/env bash
# scf_direct_scaling.sh [options] [MOLECULE...]: direct-SCF (DIRSCF) RHF/6-31G(d) wall times of
# korvid on 1, 2, 4 and 8 processes, against psi4 with scf_type direct on the same molecule,
# geometry (bohr) and Cartesian basis. Prints per molecule and process count: korvid's wall
# time, its speed-up over one process, and the ratio to psi4's time on one thread.
#
#   --build DIR          korvid build directory (default ./build)
#   --procs LIST         korvid process counts, comma-separated (default 1,2,4,8)
#   --psi4-threads LIST  psi4 thread counts to time, comma-separated (default 1); korvid on N
#                        processes is compared with psi4 on N threads when that was timed,
#                        else with the first count
#   --conv C             korvid's converger: noconv, diis, soscf, default (default: noconv)
#   --guess G            hcore (default) or huckel
#   --keep DIR           keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default octane hexadecane dotriacontane: 156, 308
# and 612 basis functions). A korvid run that stops because direct SCF is not built yet shows
# "n/a" and its message.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs=1,2,4,8 pthreads=1 conv=noconv guess=hcore keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    --psi4-threads) pthreads=$2; shift 2;;
    --conv) conv=$2; shift 2;;
    --guess) guess=$2; shift 2;;
    -h|--help) sed -n '2,17p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(octane hexadecane dotriacontane)
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-direct.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
IFS=, read -r -a proc_list <<<"$procs"
IFS=, read -r -a thread_list <<<"$pthreads"

echo "korvid: $build, DIRSCF (converger $conv, guess $guess); psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type direct"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %5s %8s %10s %8s %9s %6s %18s %9s\n' molecule nbf runs wall_s speedup vs_psi4 iters energy diff
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  # psi4 first: its one-thread time is the reference of the ratio column.
  pref="" pe=""
  declare -A ptime=()
  for t in "${thread_list[@]}"; do
    psi4_input "$mol" direct 4 | sed "s/set_num_threads(1)/set_num_threads($t)/" >"$dir/psi4.t$t.in"
    timed run_psi4 "$dir" "psi4.t$t.in" "psi4.t$t.out" "$t"; echo "$ELAPSED" >"$dir/psi4.t$t.time"
    pt=$(cat "$dir/psi4.t$t.time")
    ptime[$t]=$pt
    [ -z "$pref" ] && pref=$pt
    pe=$(psi4_energy "$dir/psi4.t$t.out"); [ -n "$pe" ] && pe=$(printf '%.10f' "$pe")
    printf '%-14s %5s %8s %10s %8s %9s %6s %18s %9s\n' "$name" - "psi4/$t" "$pt" - "$(ratio "$pt" "$pref")" \
      "$(psi4_iters "$dir/psi4.t$t.out")" "${pe:--}" -
  done
  korvid_deck "$mol" "$name DIRECT RHF/6-31G(D)" "$conv" "$guess" "DIRSCF=.TRUE." 100 >"$dir/$name.inp" || exit 2
  k1=""
  for np in "${proc_list[@]}"; do
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$name.inp" "$np" \
       >"$name.np$np.out" 2>"$name.np$np.err"; echo "$ELAPSED" >"korvid.np$np.time")
    out=$dir/$name.np$np.out
    ke=$(korvid_energy "$out")
    if [ -z "$ke" ]; then
      printf '%-14s %5s %8s %10s   %s\n' "$name" "$(korvid_nbf "$out")" "korvid/$np" n/a \
        "$(grep -m1 'NOT AVAILABLE\|ERROR' "$out" | sed 's/^ *//')"
      continue
    fi
    kt=$(cat "$dir/korvid.np$np.time")
    [ -z "$k1" ] && k1=$kt
    it=$(korvid_iters "$out"); [ "$(korvid_converged "$out")" = NO ] && it="${it}*"
    printf '%-14s %5s %8s %10s %8s %9s %6s %18s %9s\n' "$name" "$(korvid_nbf "$out")" "korvid/$np" "$kt" \
      "$(ratio "$k1" "$kt")" "$(ratio "$kt" "${ptime[$np]:-$pref}")" "$it" "$ke" "$(ediff "$ke" "$pe")"
  done
done
echo "(speedup = korvid's time on its first process count / this one; vs_psi4 = time / psi4's time on"
echo " as many threads as korvid's processes when timed, else on ${thread_list[0]}; * = not converged;"
echo " diff = korvid - psi4 energy)"
