#!/usr/bin/env bash
# scf_iterations.sh [options] [MOLECULE...]: iterations to convergence of korvid's RHF on the
# reference molecules against psi4 (its default SAD guess and DIIS), with the final energies.
#
#   --build DIR      korvid build directory (default ./build)
#   --conv LIST      korvid's convergers, comma-separated, one column each: noconv, diis, soscf,
#                    default (default: noconv)
#   --guess G        korvid's initial orbitals: hcore (default) or huckel
#   --keep DIR       keep inputs and outputs in DIR
# Both programs converge tightly: korvid NCONV=8 (largest density change below 1e-8), psi4
# e_convergence 1e-10 and d_convergence 1e-8. MOLECULE: names of bench/molecules/*.xyz (default
# the reference set below).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build convs=noconv guess=hcore keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --conv) convs=$2; shift 2;;
    --guess) guess=$2; shift 2;;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(methane_sto3g water ammonia water_stretched hydroxide)
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-iter.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
IFS=, read -r -a conv_list <<<"$convs"
notes=()

echo "korvid: $build (guess $guess); psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1), SAD guess, DIIS"
head=$(printf '%-16s %4s' molecule nbf)
for c in "${conv_list[@]}"; do head+=$(printf ' %9s' "k_$c"); done
head+=$(printf ' %6s %18s %18s %9s' psi4 E_korvid E_psi4 diff)
echo "$head"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  row="" ke="" nbf=-
  for c in "${conv_list[@]}"; do
    korvid_deck "$mol" "$name RHF" "$c" "$guess" "" 20 >"$dir/$name.$c.inp" || exit 2
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.$c.inp" 1 \
       >"$name.$c.out" 2>"$name.$c.err")
    it=$(korvid_iters "$dir/$name.$c.out")
    if [ -z "$it" ]; then
      it=n/a
      why=$(grep -m1 'NOT AVAILABLE\|ERROR' "$dir/$name.$c.out" | sed 's/^ *//')
      [ -n "$why" ] && notes+=("$name, $c: $why")
    fi
    [ "$(korvid_converged "$dir/$name.$c.out")" = NO ] && it="${it}*"
    row+=$(printf ' %9s' "$it")
    [ -z "$ke" ] && ke=$(korvid_energy "$dir/$name.$c.out")
    nbf=$(korvid_nbf "$dir/$name.$c.out")
  done
  psi4_input "$mol" pk 2 >"$dir/$name.psi4in"
  run_psi4 "$dir" "$name.psi4in" "$name.psi4out" 1
  pe=$(psi4_energy "$dir/$name.psi4out"); [ -n "$pe" ] && pe=$(printf '%.10f' "$pe")
  printf '%-16s %4s%s %6s %18s %18s %9s\n' "$name" "${nbf:--}" "$row" "$(psi4_iters "$dir/$name.psi4out")" \
    "${ke:--}" "${pe:--}" "$(ediff "$ke" "$pe")"
done
for n in "${notes[@]}"; do echo "n/a: $n"; done
echo "(k_X = korvid's iterations with converger X; * = not converged; psi4 counts its iterations after the SAD guess)"
