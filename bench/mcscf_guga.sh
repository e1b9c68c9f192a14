#!/usr/bin/env bash
# mcscf_guga.sh [--build DIR] [--no-peers]
# Water CAS(8,8)/6-31G(d) (the O 1s in the core) from the RHF orbitals of
# tests/decks/mcscf_water_cas88: korvid SOSCF over the determinant CI step, SOSCF, FULLNR, QUAD
# and JACOBI over the GUGA CI step ($DRT NMCC=1 NDOC=4 NVAL=4), beside psi4 1.3.2 casscf
# (mcscf_type conv, 1 thread; tests/decks/mcscf_psi4.py water_cas88, korvid's basis digits).
# Prints the wall time, the macro-iterations and the energy of each, and the ratios to psi4.
# psi4's time includes its own RHF and start-up; korvid reads the RHF orbitals as $VEC.
# Not part of the test suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build peers=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--no-peers) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,9p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT
deck=$root/tests/decks/mcscf_water_cas88.inp
drt=' $DRT GROUP=C2V FORS=.TRUE. NMCC=1 NDOC=4 NVAL=4 $END'
make_deck() {  # name mcscf-line use-drt
  if [ "$3" = 1 ]; then
    { sed -n 1p "$deck"; echo "$2"; echo "$drt"; sed -n '3,$p' "$deck"; } >"$work/$1.inp"
  else
    { sed -n 1p "$deck"; echo "$2"; sed -n '2,$p' "$deck"; } >"$work/$1.inp"
  fi
}
make_deck soscf_det ' $MCSCF SOSCF=.TRUE. $END' 0
make_deck soscf_guga ' $MCSCF CISTEP=GUGA $END' 1
make_deck fullnr_guga ' $MCSCF CISTEP=GUGA FULLNR=.TRUE. $END' 1
make_deck quad_guga ' $MCSCF CISTEP=GUGA QUAD=.TRUE. $END' 1
make_deck jacobi_guga ' $MCSCF CISTEP=GUGA JACOBI=.TRUE. $END' 1
printf '%-12s %9s %4s %18s %8s\n' run wall_s it energy k/psi4
psi4_s=
if [ "$peers" = 1 ] && command -v psi4 >/dev/null; then
  (cd "$work" && python3 "$root/tests/decks/mcscf_psi4.py" water_cas88 >/dev/null 2>&1 || true)
  if [ -f "$work/water_cas88.in" ]; then
    t0=$(date +%s.%N)
    (cd "$work" && psi4 -n 1 -i water_cas88.in -o water_cas88.out >/dev/null 2>&1)
    t1=$(date +%s.%N)
    psi4_s=$(echo "$t1 - $t0" | bc)
    printf '%-12s %9.2f %4s %18s %8s\n' psi4 "$psi4_s" - "$(awk '/^REF E /{e=$3} END{print e}' "$work/water_cas88.out")" 1.00
  fi
fi
for r in soscf_det soscf_guga fullnr_guga quad_guga jacobi_guga; do
  t0=$(date +%s.%N)
  (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$r.inp" 1 >"$r.out" 2>"$r.err")
  t1=$(date +%s.%N)
  s=$(echo "$t1 - $t0" | bc)
  e=$(awk '/FINAL MCSCF ENERGY IS/{print $5; n=$7} END{}' "$work/$r.out")
  it=$(awk '/FINAL MCSCF ENERGY IS/{print $7}' "$work/$r.out")
  ratio=-
  [ -n "$psi4_s" ] && ratio=$(echo "scale=2; $s / $psi4_s" | bc)
  printf '%-12s %9.2f %4s %18s %8s\n' "$r" "$s" "$it" "$e" "$ratio"
done
