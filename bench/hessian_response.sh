#!/usr/bin/env bash
# hessian_response.sh [options] [MOLECULE...]: the response step of korvid's analytic RHF/6-31G(d)
# Hessian with POLAR (Cartesian d, bohr) by its three AO paths: CPHF=AO from stored integrals,
# CPHF=AO direct and CPHF=AOPXJ (direct, distributed arrays), at each process count. One row per
# molecule, path and count: wall seconds of the whole Hessian after the SCF, of the response step
# alone, the master's CPU seconds of the response phases korvid prints (-FA-, -TA-, -FCK-, -YA-),
# the AOPXJ/AO-direct ratio of the response walls and the one-minute load at the end of the row.
#   whole Hessian: from the line before "1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS" to the
#           line after "DONE WITH CPHF CONTRIBUTIONS"
#   response: from the "COUPLED-PERTURBED" banner to the same end
# The peers' Hessians are measured by hess_vs_peers.sh.
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --paths "..."    a subset of "ao-stored ao-direct aopxj" (default all three)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default benzene octane: 102 and 156 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= paths="ao-stored ao-direct aopxj"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    --paths) paths=$2; shift 2;;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene octane)
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-hessresp.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid_wall OUTPUT FROM: wall seconds from the line before FROM to the end of the response.
korvid_wall() {
  awk -v from="$2" 'index($0, from) && start == "" {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5}
       /DONE WITH CPHF CONTRIBUTIONS/ {getline; while ($0 !~ /TOTAL WALL CLOCK TIME=/) if (!getline) break;
       if (start != "") printf "%.1f", $5 - start; exit}' "$1"
}
# phase OUTPUT NAME: the master's CPU seconds of one printed response phase.
phase() { awk -v n="$2" '$1 == "TIME" && $2 == "FOR" && $3 == n {printf "%.1f", $5; exit}' "$1"; }
# deck MOLFILE NAME PATH
deck() {
  local cphf=AO extra="" mempxj=""
  case "$3" in
    ao-stored) ;;
    ao-direct) extra="DIRSCF=.TRUE.";;
    aopxj) cphf=AOPXJ extra="DIRSCF=.TRUE." mempxj=" MEMPXJ=50";;
    *) echo "unknown path $3" >&2; return 1;;
  esac
  korvid_deck "$1" "$2 RHF/6-31G(D) ANALYTIC HESSIAN ($3)" default huckel "$extra" 400 |
    sed -e "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF RUNTYP=HESSIAN/" -e "s/MWORDS=400/MWORDS=400$mempxj/" \
        -e "s/^ \\\$GUESS/ \$FORCE METHOD=ANALYTIC \$END\n \$CPHF CPHF=$cphf POLAR=.TRUE. \$END\n \$GUESS/"
}

echo "korvid: $build"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %5s %-9s %3s %8s %8s %7s %7s %7s %7s %8s %5s\n' molecule nbf path np hess_s resp_s FA TA FCK YA pxj/ao load
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    aodirect=-
    for path in $paths; do
      dir=$work/$name.$path.np$np; mkdir -p "$dir"
      deck "$mol" "$name" "$path" >"$dir/$name.inp" || exit 2
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err")
      kt=$(korvid_wall "$dir/$name.out" "1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS"); kt=${kt:--}
      rt=$(korvid_wall "$dir/$name.out" "COUPLED-PERTURBED"); rt=${rt:--}
      [ "$path" = ao-direct ] && aodirect=$rt
      r=-
      [ "$path" = aopxj ] && [ "$aodirect" != - ] && [ "$rt" != - ] && r=$(ratio "$rt" "$aodirect")
      printf '%-9s %5s %-9s %3s %8s %8s %7s %7s %7s %7s %8s %5s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$path" "$np" \
        "$kt" "$rt" "$(phase "$dir/$name.out" -FA-)" "$(phase "$dir/$name.out" -TA-)" "$(phase "$dir/$name.out" -FCK-)" \
        "$(phase "$dir/$name.out" -YA-)" "$r" "$(cut -d' ' -f1 /proc/loadavg)"
    done
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
