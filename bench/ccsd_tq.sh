#!/usr/bin/env bash
# ccsd_tq.sh [options] [MOLECULE...]: the quadruples corrections after frozen-core CCSD/6-31G(d) in
# korvid (CCTYP=CCSD(TQ) and CR-CC(Q), beside its CCSD(T) for the (T) step) and the nearest
# quadruples correction of nwchem (TCE lr-ccsd(tq)-1, which also runs its (T) variants first), on
# the same bohr geometry and basis digits (those of the test decks' $DATA cards, Cartesian d), one
# process and one thread each, all on the system's OpenBLAS. The amplitudes converge to 1e-7 (korvid
# ICONV=7, nwchem thresh 1e-7). Each cell is the whole run's wall time and the noniterative step's
# own: korvid from the end of the amplitude iterations to the end of the noniterative corrections
# (for CCSD(TQ) and CR-CC(Q) the three triples passes the quadruples need, their intermediates and
# the quadruples terms; for CCSD(T) the (T) pass); nwchem the time TCE prints after its
# LR-CCSD(TQ)-1 energies (the quadruples alone; its (T) step is timed before). Then the ratios:
# korvid's CCSD(TQ) and CR-CC(Q) steps to nwchem's quadruples step (below 1: korvid ahead), and
# korvid's CCSD(TQ) step to its own (T) step. The energies of the two programs are different
# corrections and are not compared; the CCSD energies are.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250; the quadruples plan alone takes 10 million words)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-nwchem    time korvid alone
#   --ccpvdz       cc-pVDZ with spherical d instead (korvid's GBASIS=CCD, ISPHER=1; nwchem's library
#                  cc-pvdz, spherical): the digits of the two libraries, so the CCSD energies agree
#                  only to the libraries' rounding
# MOLECULE: names of bench/molecules/*.xyz with H, C and O only (default water water_dimer: 25 and
# 50 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= nwchem=1 mwords=250 ccpvdz=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    --ccpvdz) ccpvdz=1; shift;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water water_dimer)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
source "$(dirname "$0")/cc_common.sh"

# The noniterative step of korvid: the wall clock of the timing line after the amplitude iterations
# to that after the noniterative corrections.
korvid_step_wall() {
  awk '/DONE WITH CC AMPLITUDE ITERATIONS/ {a = 1} a && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CC NON-ITERATIVE TRIPLES/ {b = 1} b && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_ccsd_energy() { awk '/^ +CCSD +ENERGY:/ {print $3; exit}' "$1"; }
# nwchem: the time printed after the LR-CCSD(TQ)-1 energies, and its CCSD total.
nwchem_tq_wall() {
  awk '/LR-CCSD\(TQ\)-1,B total energy/ {t = 1} t && /Cpu & wall time \/ sec/ {print $NF; exit}' "$1"
}

korvid_ccpvdz_deck() {  # MOLFILE TITLE CCTYP
  echo " \$CONTRL SCFTYP=RHF CCTYP=$3 RUNTYP=ENERGY UNITS=BOHR ISPHER=1 \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  echo " \$BASIS GBASIS=CCD \$END"
  echo " \$GUESS GUESS=HCORE \$END"
  echo " \$SCF NCONV=8 \$END"
  korvid_cc_data "$1" "$2" ccpvdz
}
run_korvid() {  # DIR NAME CCTYP: leaves the whole run's wall time in NAME.time
  if [ "$ccpvdz" = 1 ]; then korvid_ccpvdz_deck "$mol" "$2 $3/CC-PVDZ" "$3"; else korvid_cc_deck "$mol" "$2 $3/6-31G(D)" "$3"; fi |
    sed 's/^ \$SCF NCONV=8 \$END$/&\n $CCINP ICONV=7 $END/' >"$1/$2.inp"
  (cd "$1" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$2.inp" 1 >"$2.out" 2>"$2.err"
   echo "$ELAPSED" >"$2.time")
}
# The basis block of the nwchem input: the cards' digits, or the library cc-pVDZ.
nwchem_basis() {
  if [ "$ccpvdz" = 1 ]; then
    awk '/^basis cartesian$/ {print "basis spherical"; print "  * library cc-pvdz"; skip = 1; next}
         skip && /^end$/ {skip = 0} !skip {print}'
  else cat; fi
}
run_nwchem() {  # DIR NAME METHOD (the quadruples of TCE run with the default integral layout)
  mkdir -p "$1/$2"
  (cd "$1/$2" && nwchem_cc_input "$mol" "$2" "$3" | sed '/^  2eorb$/d' | nwchem_basis >cc.nw && timed nwchem cc.nw >cc.nwout 2>&1
   echo "$ELAPSED" >n.time)
}

echo "korvid: $build; nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / noniterative step"
printf '%-11s %4s | %-14s | %-14s | %-14s | %-16s | %-6s %-6s %-6s | %s\n' molecule nbf "korvid (T)" "korvid (TQ)" \
  "korvid CR-CC(Q)" "nwchem (TQ)-1" "(TQ)/n" "CR/n" "(TQ)/T" "E(CCSD): korvid-nwchem"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  run_korvid "$dir" t "CCSD(T)"
  run_korvid "$dir" tq "CCSD(TQ)"
  run_korvid "$dir" crq "CR-CC(Q)"
  kt=$(korvid_step_wall "$dir/t.out") ktq=$(korvid_step_wall "$dir/tq.out") kcr=$(korvid_step_wall "$dir/crq.out")
  nbf=$(korvid_nbf "$dir/t.out") ken=$(korvid_ccsd_energy "$dir/tq.out")
  [ "$ccpvdz" = 1 ] && nbf=$(awk '/NUMBER OF SPHERICAL HARMONICS KEPT/ {print $NF; exit}' "$dir/t.out")
  nrun=- ntq=- nen=
  if [ "$nwchem" = 1 ]; then
    run_nwchem "$dir" nwtq "lr-ccsd(tq)-1"
    nrun=$(cat "$dir/nwtq/n.time") ntq=$(nwchem_tq_wall "$dir/nwtq/cc.nwout") nen=$(nwchem_cc_energy "$dir/nwtq/cc.nwout")
  fi
  printf '%-11s %4s | %6s/%-7s | %6s/%-7s | %6s/%-7s | %7s/%-8s | %-6s %-6s %-6s | %s\n' "$name" "$nbf" \
    "$(cat "$dir/t.time")" "$kt" "$(cat "$dir/tq.time")" "$ktq" "$(cat "$dir/crq.time")" "$kcr" "$nrun" "${ntq:--}" \
    "$(cell_ratio "$ktq" "$ntq")" "$(cell_ratio "$kcr" "$ntq")" "$(cell_ratio "$ktq" "$kt")" "$(ediff "$ken" "$nen")"
done
