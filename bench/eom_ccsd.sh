#!/usr/bin/env bash
# eom_ccsd.sh [options] [MOLECULE...]: frozen-core EOM-CCSD/6-31G(d) excitation energies, one state
# per irreducible representation of the molecule's Abelian group, in korvid (CCTYP=EOM-CCSD),
# psi4 (energy('eom-ccsd'): ccenergy, cchbar, cceom) and nwchem (TCE ccsd with nroots 1), on the
# same bohr geometry in that group and the same basis digits (those of bench/cc_common.sh,
# Cartesian d), one process and one thread each, all on the system's OpenBLAS. Ground state to
# 1e-7 (korvid ICONV=7, psi4 r_convergence 1e-7) and the states to 1e-6 (korvid CVGEOM=1.0E-6,
# psi4 cceom r_convergence 1e-6, nwchem thresh 1e-6, which TCE also applies to its ground state). Each
# cell prints the whole-run wall time and the excited-state step's: korvid from the end of the
# CCSD iterations to the end of the EOM program (H-bar blocks, guess, Davidson); psi4 the wall
# times of cchbar and cceom from its timer.dat; nwchem the summed wall times of its EOM
# iterations. Then korvid's ratios to the faster peer (below 1: korvid ahead) and the largest
# difference between the sorted excitation energies.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-nwchem    leave nwchem out
#   --props        excited-state properties as well: korvid CCPRPE=.TRUE. (lambda, left states,
#                  densities, dipoles and oscillator strengths), psi4 properties('eom-ccsd',
#                  properties=['oscillator_strength']) (cclambda and ccdensity join its EOM step),
#                  psi4 with cachelevel 0 (it fails otherwise), nwchem left out (TCE has no
#                  EOM-CCSD left states); the peer's and korvid's
#                  ground-to-state oscillator strengths are compared
# MOLECULE: names of bench/molecules/*.xyz with H, C and O whose header names the group
# (default formaldehyde, C2v, and water_dimer, Cs).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1 nwchem=1 mwords=250 props=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-peers|--no-nwchem) bench_option "$@"; shift "$took";;
    --props) props=1 nwchem=0; shift;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(formaldehyde water_dimer)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
source "$(dirname "$0")/cc_common.sh"

# The group of a molecule file: korvid's card, psi4's name, the number of representations.
group_of() {
  case "$(mol_header "$1" korvid-group)" in
    "CNV 2") echo "c2v 4";;
    CS) echo "cs 2";;
    *) echo "unsupported group in $1" >&2; return 1;;
  esac
}
korvid_eom_deck() {  # MOLFILE TITLE NREP
  local card unique states
  card=$(mol_header "$1" korvid-group) unique=$(mol_header "$1" korvid-unique)
  states=$(awk -v n="$3" 'BEGIN {for (k = 1; k <= n; ++k) printf "%s1", (k > 1 ? "," : "")}')
  echo " \$CONTRL SCFTYP=RHF CCTYP=EOM-CCSD RUNTYP=ENERGY UNITS=BOHR \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  echo " \$GUESS GUESS=HCORE \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$CCINP ICONV=7 \$END"
  local prp=
  [ "$props" = 1 ] && prp=" CCPRPE=.TRUE."
  echo " \$EOMINP NSTATE(1)=$states CVGEOM=1.0E-6$prp \$END"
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
# The peers' inputs of cc_common.sh, set to the group and to the excited states.
psi4_eom_input() {  # MOLFILE GROUP NREP
  local roots
  roots=$(awk -v n="$3" 'BEGIN {for (k = 1; k <= n; ++k) printf "%s1", (k > 1 ? "," : "")}')
  local run="energy('eom-ccsd')"
  # psi4 1.3.2's cclambda stops with a PSIO error on formaldehyde's four states unless its DPD
  # cache is off.
  [ "$props" = 1 ] && run="set cachelevel 0\nproperties('eom-ccsd', properties=['oscillator_strength'])"
  psi4_cc_input "$1" eom-ccsd | sed "s/^symmetry c1$/symmetry $2/; s/^  maxiter 100$/  maxiter 100\n  roots_per_irrep [$roots]/;
    s/^energy('eom-ccsd')$/set cceom r_convergence 1e-6\n$run/"
}
nwchem_eom_input() {  # MOLFILE NAME GROUP
  nwchem_cc_input "$1" "$2" ccsd | sed "s/^symmetry c1$/symmetry $3/; s/^  thresh 1e-7$/  thresh 1e-6\n  nroots 1/"
}
# Step times and the excitation energies, one a line.
korvid_eom_wall() {
  awk '/DONE WITH CC AMPLITUDE ITERATIONS/ {a = 1} a && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH EOM-CCSD/ {d = 1} d && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_eom_excitations() {
  awk '/COUPLED-CLUSTER ENERGY E\(CCSD\) =/ {e = $NF} /THE TOTAL ENERGY OF ROOT/ {printf "%.8f\n", $NF - e}' "$1" | sort -g
}
psi4_eom_wall() {
  awk '/Timers On/ {h = ""; c = ""} $1 == "cchbar" && h == "" {h = $(NF - 2); sub(/w$/, "", h)}
       $1 == "cceom" && c == "" {c = $(NF - 2); sub(/w$/, "", c)}
       $1 == "cclambda" && l == "" {l = $(NF - 2); sub(/w$/, "", l)}
       $1 == "ccdensity" && d == "" {d = $(NF - 2); sub(/w$/, "", d)}
       END {printf "%.1f", h + c + l + d}' "$(dirname "$1")/timer.dat"
}
# Ground-to-state oscillator strengths (the sum of the components), one a line, sorted.
korvid_oscillators() {
  awk '/EXCITED STATE EOMCCSD PROPERTIES/ {first = 1} first && /OSCILLATOR   STRENGTH/ {printf "%.8f\n", $3 + $4 + $5; first = 0}' "$1" | sort -g
}
psi4_oscillators() {
  awk '/Oscillator Strength for [0-9]+ ?[A-Za-z0-9]+$/ {on = 1} on && /Oscillator Strength  / {printf "%.8f\n", $3; on = 0}' "$1" | sort -g
}
psi4_eom_excitations() { awk '/^EOM State [0-9]+/ {printf "%.8f\n", $6}' "$1" | sort -g; }
nwchem_eom_wall() {
  awk '/right-hand side iterations/ {on = 1} on && /^ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ {s += $5}
       /Iterations converged/ {on = 0} END {printf "%.1f", s}' "$1"
}
nwchem_eom_excitations() { awk '/Excitation energy \/ hartree =/ {printf "%.8f\n", $NF}' "$1" | sort -g; }
# Largest difference of two sorted lists of the same length, or - .
max_diff() {
  local a b
  a=$(echo "$1" | wc -w) b=$(echo "$2" | wc -w)
  if [ -z "$2" ] || [ "$a" != "$b" ]; then echo -; return; fi
  paste <(echo "$1") <(echo "$2") | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d} END {printf "%.1e", m}'
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / excited-state step; ratio = korvid / faster peer, whole run and EOM step"
printf '%-12s %4s | %-13s | %-13s | %-13s | %-5s %-5s | %s\n' molecule nbf korvid "psi4" "nwchem tce" run eom \
  "max |dw| vs psi4, vs nwchem"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  read -r grp nrep < <(group_of "$mol") || exit 2
  dir=$work/$name; mkdir -p "$dir"
  korvid_eom_deck "$mol" "$name EOM-CCSD/6-31G(D)" "$nrep" >"$dir/eom.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" eom.inp 1 >eom.out 2>eom.err
   echo "$ELAPSED" >k.time)
  krun=$(cat "$dir/k.time") keom=$(korvid_eom_wall "$dir/eom.out") kex=$(korvid_eom_excitations "$dir/eom.out")
  nbf=$(korvid_nbf "$dir/eom.out")
  prun=- peom=- pex= nrun=- neom=- nex=
  if [ "$peers" = 1 ]; then
    psi4_eom_input "$mol" "$grp" "$nrep" >"$dir/eom.psi4in"
    timed run_psi4 "$dir" eom.psi4in eom.psi4out 1; prun=$ELAPSED
    peom=$(psi4_eom_wall "$dir/eom.psi4out") pex=$(psi4_eom_excitations "$dir/eom.psi4out")
    if [ "$nwchem" = 1 ]; then
      mkdir -p "$dir/nw"
      (cd "$dir/nw" && nwchem_eom_input "$mol" "$name" "$grp" >eom.nw && timed nwchem eom.nw >eom.nwout 2>&1
       echo "$ELAPSED" >n.time)
      nrun=$(cat "$dir/nw/n.time") neom=$(nwchem_eom_wall "$dir/nw/eom.nwout") nex=$(nwchem_eom_excitations "$dir/nw/eom.nwout")
    fi
  fi
  best_run=$(min_pos "$prun" "$nrun") best_eom=$(min_pos "$peom" "$neom")
  printf '%-12s %4s | %6s/%-6s | %6s/%-6s | %6s/%-6s | %-5s %-5s | %s %s\n' "$name" "$nbf" \
    "$krun" "$keom" "$prun" "$peom" "$nrun" "$neom" "$(cell_ratio "$krun" "$best_run")" \
    "$(cell_ratio "$keom" "$best_eom")" "$(max_diff "$kex" "$pex")" "$(max_diff "$kex" "$nex")"
  echo "  excitation energies (hartree): korvid $(echo $kex)"
  if [ "$props" = 1 ]; then
    kos=$(korvid_oscillators "$dir/eom.out") pos=
    [ "$peers" = 1 ] && pos=$(psi4_oscillators "$dir/eom.psi4out")
    echo "  oscillator strengths from the ground state: korvid $(echo $kos); max diff to psi4 $(max_diff "$kos" "$pos")"
  fi
done
