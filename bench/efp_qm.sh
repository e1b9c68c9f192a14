#!/usr/bin/env bash
# efp_qm.sh [options]: a QM molecule among effective fragments, RHF/6-31G(d) (Cartesian d) of the
# five-water row bench/molecules/water5.xyz (bohr), one process each:
#   charges    the molecule in the field of 1000 point charges (bench/molecules/make_efp_env.py
#              charges), for korvid as one fragment whose potential group holds the charges, and
#              for psi4 1.3.2 as external charges (QMMM extern, scf_type pk, one thread); the same
#              molecule without charges for both, as the baseline;
#   waters     the molecule with 200 H2ORHF waters (NOPOL NOEXREP: the damped multipoles to
#              octupoles, 1600 points, 1000 of them with moments), written as one potential group
#              (make_efp_env.py waters): korvid's fragment-integral time beside the time of one of
#              its SCF iterations, with stored and with direct two-electron integrals.
# Columns: whole-run wall seconds of each run (korvid without its closing pause, KORVID_END_PAUSE=0),
# the energies, korvid's "TIME TO DO FRAGMENT INTEGRALS" and the Fock-build seconds per SCF
# iteration (CPU seconds), and the load average at the end.
#   --build DIR   korvid build directory (default ./build; a Release build is what counts)
#   --no-psi4     leave psi4 out
#   --keep DIR    keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
mols=$bench_root/bench/molecules
build=$bench_root/build keep= psi4=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--no-psi4|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,17p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
if [ "$psi4" = 1 ] && ! command -v psi4 >/dev/null 2>&1; then echo "psi4 is not installed" >&2; exit 2; fi
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0
mol=$mols/water5.xyz
env="python3 $mols/make_efp_env.py"
$env charges "$mol" 1000 >charges.txt

korvid_deck() {  # NAME [EFRAG OPTIONS] [ENVIRONMENT FILE] [$SCF OPTIONS]
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END"
    echo " \$SYSTEM MWORDS=100 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$SCF NCONV=10 ${4:-} \$END"
    echo " \$DATA"
    echo "$1"
    echo "C1"
    grep -v '^#' "$mol" | awk 'NF {printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
    echo " \$END"
    if [ -n "${3:-}" ]; then
      echo " \$EFRAG"
      echo "COORD=CART $2"
      sed -n '1,4p' "$3"
      echo " \$END"
      sed -n '5,$p' "$3"
    fi
  } >"$1.inp"
}
psi4_input() {  # NAME WITH_CHARGES(0/1)
  {
    echo "memory 2 gb"
    echo "molecule m {"
    echo "units bohr"
    echo "symmetry c1"
    echo "no_reorient"
    echo "no_com"
    grep -v '^#' "$mol" | awk 'NF {print $1, $3, $4, $5}'
    echo "}"
    echo "set { basis 6-31g*"
    echo "puream false"
    echo "scf_type pk"
    echo "e_convergence 1e-10"
    echo "d_convergence 1e-8 }"
    if [ "$2" = 1 ]; then
      echo "Chrgfield = QMMM()"
      awk '{printf "Chrgfield.extern.addCharge(%s, %s, %s, %s)\n", $1, $2, $3, $4}' charges.txt
      echo "psi4.set_global_option_python('EXTERN', Chrgfield.extern)"
    fi
    echo "energy('scf')"
  } >"$1.in"
}
wall() { /usr/bin/time -f %e -o "$1.time" bash -c "$2" >/dev/null 2>&1; cat "$1.time"; }
final() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1"; }
fragint() { awk '/TIME TO DO FRAGMENT INTEGRALS=/ {print $NF}' "$1"; }
# Fock-build seconds over the iterations (the printed SEC/ITER has one decimal only).
periter() {
  awk '/TIME TO FORM FOCK OPERATORS=/ {t = $6} /FINAL RHF ENERGY IS/ {n = $(NF-1)} END {if (n > 0) printf "%.3f", t / n}' "$1"
}
load() { cut -d' ' -f1 /proc/loadavg; }

$env group charges.txt >charges.env
$env waters "$mol" 200 >waters.env
korvid_deck gas
korvid_deck charges "" charges.env
korvid_deck waters "NOPOL NOEXREP" waters.env
korvid_deck waters_direct "NOPOL NOEXREP" waters.env DIRSCF=.TRUE.
echo "| case | korvid s | korvid E | fragment integrals s | s/iter | psi4 s | psi4 E | load |"
echo "|---|---|---|---|---|---|---|---|"
for name in gas charges waters waters_direct; do
  t=$(wall "$name" "'$bench_root/korvid-run' $name.inp 1 >$name.out 2>&1")
  p="-" pe="-"
  if [ "$psi4" = 1 ] && [ "${name#waters}" = "$name" ]; then
    psi4_input "p_$name" "$([ "$name" = charges ] && echo 1 || echo 0)"
    p=$(wall "p_$name" "psi4 -n 1 -i p_$name.in -o p_$name.out")
    pe=$(awk '/Total Energy =/ {e = $NF} END {print e}' "p_$name.out")
  fi
  echo "| $name | $t | $(final $name.out) | $(fragint $name.out) | $(periter $name.out) | $p | $pe | $(load) |"
done
