#!/usr/bin/env bash
# ccsd_t_vs_peers.sh [options] [MOLECULE...]: frozen-core CCSD(T)/6-31G(d) in korvid (CCTYP=CCSD(T)),
# psi4 (ccenergy and cctriples, energy('ccsd(t)')) and nwchem (TCE ccsd(t)), and the completely
# renormalised CR-CCSD(T) in korvid (CCTYP=CR-CC) and nwchem (TCE cr-ccsd(t)), on the same bohr
# geometry and basis digits (those of the test decks' $DATA cards, Cartesian d), one process and one
# thread each, all on the system's OpenBLAS. The amplitudes converge to 1e-7 (korvid ICONV=7, psi4
# r_convergence 1e-7, nwchem thresh 1e-7). Each cell is the whole run's wall time and the triples
# step's own: korvid from the end of the amplitude iterations to the end of the triples (for CR-CC
# the intermediates, the one pass over the occupied triples and the denominator terms); psi4 the
# wall time of cctriples from its timer.dat; nwchem the time TCE prints after its triples energies.
# Then the ratios: korvid's (T) step to the faster peer's (below 1: korvid ahead), korvid's CR-CC
# step to nwchem's, and korvid's CR-CC step to its own (T) step; and the energy differences.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-nwchem    leave nwchem out
#   --no-crcc      leave the CR-CC runs out
# MOLECULE: names of bench/molecules/*.xyz with H, C and O only (default water3 benzene: 57 and 102
# functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1 nwchem=1 crcc=1 mwords=250
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-peers|--no-nwchem) bench_option "$@"; shift "$took";;
    --no-crcc) crcc=0; shift;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water3 benzene)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
source "$(dirname "$0")/cc_common.sh"

# The triples step of korvid: the wall clock of the timing line after the amplitude iterations to
# that after the triples.
korvid_t_wall() {
  awk '/DONE WITH CC AMPLITUDE ITERATIONS/ {a = 1} a && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CC NON-ITERATIVE TRIPLES/ {b = 1} b && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_cc_energy() { awk '/COUPLED-CLUSTER ENERGY E\(/ {print $NF; exit}' "$1"; }
psi4_t_wall() {
  awk '/Timers On/ {c = ""} $1 == "cctriples" && c == "" {c = $(NF - 2); sub(/w$/, "", c)} END {printf "%.1f", c}' \
    "$(dirname "$1")/timer.dat"
}
psi4_t_energy() { awk '/CCSD\(T\) total energy/ {e = $NF} END {print e}' "$1"; }
# nwchem: the time printed after the triples energies, and the triples totals.
nwchem_t_wall() {
  awk '/CCSD\(T\) total energy|CR-CCSD\(T\) total energy/ {t = 1} t && /Cpu & wall time \/ sec/ {print $NF; exit}' "$1"
}
nwchem_t_energy() { awk -v l="$2" 'index($0, l " total energy / hartree") == 2 {print $NF; exit}' "$1"; }

run_korvid() {  # DIR NAME CCTYP: leaves the whole run's wall time in ELAPSED
  korvid_cc_deck "$mol" "$2 $3/6-31G(D)" "$3" >"$1/$2.inp"
  (cd "$1" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$2.inp" 1 >"$2.out" 2>"$2.err"
   echo "$ELAPSED" >"$2.time")
}
run_nwchem() {  # DIR NAME METHOD
  mkdir -p "$1/$2"
  (cd "$1/$2" && nwchem_cc_input "$mol" "$2" "$3" >cc.nw && timed nwchem cc.nw >cc.nwout 2>&1; echo "$ELAPSED" >n.time)
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / triples step"
printf '%-9s %4s | %-14s | %-14s | %-14s | %-5s || %-14s | %-14s | %-5s %-6s | %s\n' molecule nbf "korvid (T)" \
  "psi4 (T)" "nwchem (T)" ratio "korvid CR-CC" "nwchem CR-CC" ratio "CR/(T)" \
  "E(T): korvid-psi4, korvid-nwchem; E(CR-CCSD(T)): korvid-nwchem"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  run_korvid "$dir" t "CCSD(T)"
  krun=$(cat "$dir/t.time") kt=$(korvid_t_wall "$dir/t.out") ken=$(korvid_cc_energy "$dir/t.out")
  nbf=$(korvid_nbf "$dir/t.out")
  kcrun=- kct=- kcen=
  if [ "$crcc" = 1 ]; then
    run_korvid "$dir" cr "CR-CC"
    kcrun=$(cat "$dir/cr.time") kct=$(korvid_t_wall "$dir/cr.out") kcen=$(korvid_cc_energy "$dir/cr.out")
  fi
  prun=- pt=- pen= nrun=- nt=- nen= ncrun=- nct=- ncen=
  if [ "$peers" = 1 ]; then
    psi4_cc_input "$mol" "ccsd(t)" >"$dir/t.psi4in"
    timed run_psi4 "$dir" t.psi4in t.psi4out 1; prun=$ELAPSED
    pt=$(psi4_t_wall "$dir/t.psi4out") pen=$(psi4_t_energy "$dir/t.psi4out")
    if [ "$nwchem" = 1 ]; then
      run_nwchem "$dir" nwt "ccsd(t)"
      nrun=$(cat "$dir/nwt/n.time") nt=$(nwchem_t_wall "$dir/nwt/cc.nwout") nen=$(nwchem_t_energy "$dir/nwt/cc.nwout" "CCSD(T)")
      if [ "$crcc" = 1 ]; then
        run_nwchem "$dir" nwcr "cr-ccsd(t)"
        ncrun=$(cat "$dir/nwcr/n.time") nct=$(nwchem_t_wall "$dir/nwcr/cc.nwout")
        ncen=$(nwchem_t_energy "$dir/nwcr/cc.nwout" "CR-CCSD(T)")
      fi
    fi
  fi
  best=$(min_pos "$pt" "$nt")
  printf '%-9s %4s | %6s/%-7s | %6s/%-7s | %6s/%-7s | %-5s || %6s/%-7s | %6s/%-7s | %-5s %-6s | %s %s; %s\n' "$name" "$nbf" \
    "$krun" "$kt" "$prun" "$pt" "$nrun" "$nt" "$(cell_ratio "$kt" "$best")" "$kcrun" "$kct" "$ncrun" "$nct" \
    "$(cell_ratio "$kct" "$nct")" "$(cell_ratio "$kct" "$kt")" "$(ediff "$ken" "$pen")" "$(ediff "$ken" "$nen")" \
    "$(ediff "$kcen" "$ncen")"
done
