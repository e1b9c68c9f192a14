#!/usr/bin/env bash
# cr_eom.sh [options]: the seventh-power triples steps of korvid's moment-method corrections beside
# nwchem's TCE, one process and one thread each, the same bohr geometry and basis digits (those of
# bench/cc_common.sh, Cartesian d), frozen core:
# - formaldehyde 6-31G(d) in C2v: korvid CCTYP=CR-EOM (MTRIP=1, two EOM-CCSD states per
#   representation: CR-CCSD(T) of the ground state and CR-EOMCCSD(T) of the eight states) beside
#   nwchem creomsd(t) with nroots 2;
# - the S22 water dimer 6-31G(d) in Cs: korvid CCTYP=CR-CCL (lambda, CR-CC(2,3) A to D) beside
#   nwchem ccsd(2)_t.
# Each line prints the whole-run wall time, the triples step (korvid: from the end of the EOM-CCSD
# program to the end of the triples program; nwchem: its printed triples times, where it prints
# them) and the triples time per state, and korvid's ratio to nwchem (below 1: korvid ahead); for
# the water dimer also the CCSD(2)_T energies of both (korvid's correction A).
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1 mwords=250
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-peers) bench_option "$@"; shift "$took";;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
source "$(dirname "$0")/cc_common.sh"

korvid_deck() {  # MOLFILE TITLE CCTYP NSTATE
  local card unique
  card=$(mol_header "$1" korvid-group) unique=$(mol_header "$1" korvid-unique)
  echo " \$CONTRL SCFTYP=RHF CCTYP=$3 RUNTYP=ENERGY UNITS=BOHR \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  echo " \$GUESS GUESS=HCORE \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$CCINP ICONV=7 \$END"
  if [ -n "$4" ]; then echo " \$EOMINP NSTATE(1)=$4 CVGEOM=1.0E-6 \$END"; else echo " \$EOMINP CVGEOM=1.0E-6 \$END"; fi
  echo " \$DATA"
  echo "$2"
  echo "$card"
  echo
  mol_atoms "$1" | head -n "$unique" | while read -r sym z x y zc; do
    echo "$sym $z.0 $x $y $zc"
    shells "$sym" | awk '/^[SLPD] [0-9]+$/ {print; k = 0; next} {printf " %d %s\n", ++k, $0}'
    echo
  done
  echo " \$END"
}
korvid_triples_wall() {
  awk '/DONE WITH EOM-CCSD/ {a = 1} a && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH MMCC\(2,3\) TRIPLES/ {d = 1} d && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_per_state() {  # the mean CPU time of the corrected states (excited states when there are any)
  awk '/CPU TIME FOR TRIPLES CORRECTION FOR THIS STATE=/ {t[n++] = $NF}
       END {if (n == 0) {print "-"; exit} s = 0; k = 0; for (i = (n > 1 ? 1 : 0); i < n; ++i) {s += t[i]; ++k}
            printf "%.2f", s / k}' "$1"
}
nwchem_triples_wall() {  # the wall times nwchem prints for its triples steps, summed
  awk '/CR-EOMCCSD\(T\) (Intermediates|triples loop) cpu wall/ {s += $NF; ++n}
       /CCSD\(2\)_T total energy/ {t = 1} t && /Cpu & wall time/ {s += $NF; ++n; t = 0}
       END {if (n) printf "%.1f", s; else print "-"}' "$1"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-7s %4s | %-22s | %-14s | %s\n' molecule method nbf "korvid run/triples/state" "nwchem run/tri" "ratio run, triples"
for job in "formaldehyde CR-EOM 2,2,2,2 creomsd(t) c2v" "water_dimer CR-CCL - ccsd(2)_t cs"; do
  read -r name cctyp nstate method grp <<<"$job"
  [ "$nstate" = - ] && nstate=
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  korvid_deck "$mol" "$name $cctyp/6-31G(D)" "$cctyp" "$nstate" >"$dir/k.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" k.inp 1 >k.out 2>k.err
   echo "$ELAPSED" >k.time)
  krun=$(cat "$dir/k.time") ktri=$(korvid_triples_wall "$dir/k.out") kst=$(korvid_per_state "$dir/k.out")
  nbf=$(korvid_nbf "$dir/k.out")
  nrun=- ntri=-
  if [ "$peers" = 1 ]; then
    mkdir -p "$dir/nw"
    local_roots=
    [ -n "$nstate" ] && local_roots="\n  nroots 2"
    (cd "$dir/nw" && nwchem_cc_input "$mol" "$name" "$method" | sed "s/^symmetry c1$/symmetry $grp/; s/^  thresh 1e-7$/  thresh 1e-6$local_roots/" >n.nw &&
     timed nwchem n.nw >n.nwout 2>&1; echo "$ELAPSED" >n.time)
    nrun=$(cat "$dir/nw/n.time") ntri=$(nwchem_triples_wall "$dir/nw/n.nwout")
  fi
  printf '%-12s %-7s %4s | %6s/%6s/%-8s | %6s/%-7s | %s %s\n' "$name" "$cctyp" "$nbf" "$krun" "$ktri" "$kst" \
    "$nrun" "$ntri" "$(cell_ratio "$krun" "$nrun")" "$(cell_ratio "$ktri" "$ntri")"
  if [ "$cctyp" = CR-CCL ]; then
    echo "  CCSD(2)_T: korvid $(awk '/CR-CC\(2,3\),A OR CCSD\(2\)_T  ENERGY:/ {print $(NF - 2)}' "$dir/k.out")," \
      "nwchem $(awk '/CCSD\(2\)_T total energy/ {print $NF}' "$dir/nw/n.nwout" 2>/dev/null)"
  fi
done
