#!/usr/bin/env bash
# cphf_mo.sh [options] [MOLECULE...]: the analytic ROHF/6-31G(d) Hessian of korvid (response from
# MO integrals, in memory) against nwchem's ROHF Hessian (task scf hessian, which differentiates
# analytic gradients) on the same molecule, geometry (bohr) and basis (Cartesian d), at each
# process count. One row per molecule and count: basis functions, wall seconds of korvid's
# Hessian after the SCF (second-derivative integrals, transformation, response), of its response
# step alone, nwchem's Hessian after its SCF, and korvid's ratio to nwchem. Then the closed-shell
# rows: the RHF/6-31G(d) Hessian of each --rhf molecule (default octane, 156 functions) with the
# response from MO integrals in memory (CPHF=MO), with A in slices on disk (CPHF=MO SOLVER=ONDISK)
# and from AO integrals (CPHF=AO), korvid alone, the same columns.
#   korvid Hessian: from the line before "1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS" to the
#           line after "DONE WITH CPHF CONTRIBUTIONS"
#   korvid response: from the "COUPLED-PERTURBED" banner to the same end
#   nwchem: task scf hessian after task scf energy (scf rohf), the wall seconds between the two
#           task ends, mpirun -np NP
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave nwchem out
#   --rhf "NAMES"    molecules of the closed-shell rows (default octane; "" for none)
#   --no-rohf        leave the open-shell rows out
# MOLECULE: names of bench/molecules/*.xyz with a "#mult" header line (default benzyl: 119
# functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1 rhfmols=octane rohf=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    --rhf) rhfmols=$2; shift 2;;
    --no-rohf) rohf=0; shift;;
    -h|--help) sed -n '2,24p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzyl)
[ "$rohf" = 0 ] && mols=()
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-cphfmo.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid_wall OUTPUT FROM: wall seconds from the line before FROM to the end of the response.
korvid_wall() {
  awk -v from="$2" 'index($0, from) && start == "" {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5}
       /DONE WITH CPHF CONTRIBUTIONS/ {getline; while ($0 !~ /TOTAL WALL CLOCK TIME=/) if (!getline) break;
       if (start != "") printf "%.1f", $5 - start; exit}' "$1"
}
rohf_deck() {
  local mol=$1 name=$2 mult
  mult=$(mol_header "$mol" mult); mult=${mult:-2}
  korvid_deck "$mol" "$name ROHF/6-31G(D) ANALYTIC HESSIAN" default huckel "" 400 |
    sed -e "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=ROHF RUNTYP=HESSIAN MULT=$mult/" -e 's/NCONV=8/NCONV=7/'
}
# rhf_deck MOLFILE NAME CPHFOPTIONS: the RHF Hessian deck with the given $CPHF options.
rhf_deck() {
  korvid_deck "$1" "$2 RHF/6-31G(D) ANALYTIC HESSIAN ($3)" default huckel "" 400 |
    sed -e "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF RUNTYP=HESSIAN/" -e "s/^ \\\$GUESS/ \$FORCE METHOD=ANALYTIC \$END\n \$CPHF $3 \$END\n \$GUESS/"
}
nwchem_input() {
  local mol=$1 mult
  mult=$(mol_header "$mol" mult); mult=${mult:-2}
  echo "start job"
  echo "memory 2000 mb"
  echo "geometry units bohr nocenter noautosym noautoz"
  mol_atoms "$mol" | awk '{printf " %s %s %s %s\n", $1, $3, $4, $5}'
  echo "end"
  echo "basis cartesian"
  echo " * library 6-31g*"
  echo "end"
  echo "scf"
  echo " rohf"
  echo " nopen $((mult - 1))"
  echo " thresh 1e-7"
  echo "end"
  echo "task scf energy"
  echo "task scf hessian"
}
nwchem_hessian_wall() { awk '/Task  times/ {n++; w[n] = $6; sub(/s$/, "", w[n])} END {if (n >= 2) printf "%.1f", w[2]}' "$1"; }
ratio2() { if [ "$1" = - ] || [ "$2" = - ]; then echo -; else ratio "$1" "$2"; fi; }

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %5s %4s %9s %10s %9s %9s\n' molecule nbf np korvid_s response_s nwchem_s k/nwchem
for name in ${mols[@]+"${mols[@]}"}; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    rohf_deck "$mol" "$name" >"$dir/$name.inp" || exit 2
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err")
    kt=$(korvid_wall "$dir/$name.out" "1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS"); kt=${kt:--}
    rt=$(korvid_wall "$dir/$name.out" "COUPLED-PERTURBED OPEN SHELL HARTREE-FOCK"); rt=${rt:--}
    nt=-
    if [ "$nwchem" = 1 ]; then
      nwchem_input "$mol" >"$dir/$name.nw"
      (cd "$dir" && OMP_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np "$np" nwchem "$name.nw" >"$name.nwout" 2>"$name.nwerr")
      nt=$(nwchem_hessian_wall "$dir/$name.nwout"); nt=${nt:--}
    fi
    printf '%-10s %5s %4s %9s %10s %9s %9s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" "$kt" "$rt" "$nt" \
      "$(ratio2 "$kt" "$nt")"
  done
done
for name in $rhfmols; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for variant in "CPHF=MO" "CPHF=MO SOLVER=ONDISK" "CPHF=AO"; do
    tag=$(echo "$variant" | tr -d ' =' | tr A-Z a-z)
    for np in $procs; do
      dir=$work/$name.$tag.np$np; mkdir -p "$dir"
      rhf_deck "$mol" "$name" "$variant" >"$dir/$name.inp" || exit 2
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err")
      kt=$(korvid_wall "$dir/$name.out" "1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS"); kt=${kt:--}
      rt=$(korvid_wall "$dir/$name.out" "COUPLED-PERTURBED"); rt=${rt:--}
      printf '%-10s %5s %4s %9s %10s %9s %9s  %s (load %s)\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" "$kt" "$rt" - - \
        "$variant" "$(cut -d' ' -f1 /proc/loadavg)"
    done
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
