#!/usr/bin/env bash
# cr_cc23_rohf.sh [options] [MOLECULE:BASIS...]: the open-shell CR-CC(2,3) of an ROHF reference
# (CCSD, H-bar, left equations and the triples) in korvid with each of its three triples codes
# (IOPMET=1 in memory, 2 left blocks on disk, 3 low memory), beside nwchem TCE ccsd(2)_t on the
# same ROHF (which also solves the left equations and runs the same seventh-power triples step),
# one process and one thread each, frozen core, Cartesian d, bohr geometry in C1. BASIS is 631gd
# (the decks' 6-31G(d) digits for both programs) or ccpvtz (each program's own library). The
# amplitudes and left amplitudes converge to 1e-7 (korvid ICONV=7, nwchem thresh 1e-7). Each cell
# is the whole-run wall time and the triples step's (korvid: the OPEN-SHELL CR-CC(2,3) PROGRAM
# step; nwchem: its "(2)_t" timer), then, for code 2, the size of its LAMB23 file. Correction A is
# TCE's CCSD(2)_T correction; the frozen-core energies differ from nwchem's by a few 1e-5 Eh
# (korvid's ROHF canonicalises the doubly occupied block differently, see README-ccsd-rohf.md).
#
#   --build DIR    korvid build directory (default ./build)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-nwchem    time korvid alone
# MOLECULE: names of bench/molecules/*.xyz with a "#mult" line (default phenyl:631gd).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= nwchem=1 mwords=250
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--mwords|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(phenyl:631gd)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1

source "$(dirname "$0")/cc_common.sh"
source "$(dirname "$0")/cc_rohf_common.sh"
# The wall time of korvid's triples step, its correction A and nwchem's (2)_t time and correction.
korvid_t_wall() {
  awk '/OPEN-SHELL CR-CC\(2,3\) PROGRAM/ {on = 1} !on && /TOTAL WALL CLOCK TIME=/ {s = $5}
       on && /DONE WITH CC NON-ITERATIVE TRIPLES/ {d = 1} d && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_a() { awk '/GROUND STATE CR-CC\(2,3\),A CORRECTION/ {print $5; exit}' "$1" | tr -d ,; }
nwchem_t_wall() { awk '/\(2\)_t/ && /cpu/ && /wall/ {w = $NF} END {print w}' "$1"; }
nwchem_a() { awk '/CCSD\(2\)_T correction energy/ {print $NF; exit}' "$1"; }

echo "korvid: $build; nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "seconds, whole run / triples step; code 2 with its LAMB23 size; ratio = korvid code 1 / nwchem, whole run and triples"
printf '%-16s %4s | %-15s | %-15s | %-22s | %-15s | %-5s %-5s | %s\n' case nbf "code 1" "code 3" "code 2 (disk)" \
  "nwchem tce" run t "correction A: korvid, nwchem"
for c in "${cases[@]}"; do
  rohf_case "$c"
  declare -A run tt
  for code in 1 3 2; do
    mkdir -p "$dir/k$code/scr"
    korvid_rohf_cc_deck "$mol" "$name ROHF CR-CC(2,3)" "$mult" "$basis" CR-CCL "IOPMET=$code" >"$dir/k$code/cc.inp"
    (cd "$dir/k$code" && KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$dir/k$code/scr \
       timed "$bench_root/korvid-run" cc.inp 1 >cc.out 2>cc.err; echo "$ELAPSED" >k.time)
    run[$code]=$(cat "$dir/k$code/k.time") tt[$code]=$(korvid_t_wall "$dir/k$code/cc.out")
  done
  # LAMB23 is unit 73 of the open-shell program.
  disk=$(find "$dir/k2/scr" -name '*.F73*' -printf '%s\n' 2>/dev/null | awk '{s += $1} END {printf "%.1f MB", s / 1e6}')
  nbf=$(korvid_nbf "$dir/k1/cc.out") ka=$(korvid_a "$dir/k1/cc.out")
  nrun=- nt=- na=
  if [ "$nwchem" = 1 ]; then
    mkdir -p "$dir/nw"
    (cd "$dir/nw" && nwchem_rohf_cc_input "$mol" "$name" "$mult" "$basis" "ccsd(2)_t" >cc.nw && timed nwchem cc.nw >cc.nwout 2>&1
     echo "$ELAPSED" >n.time)
    nrun=$(cat "$dir/nw/n.time") nt=$(nwchem_t_wall "$dir/nw/cc.nwout") na=$(nwchem_a "$dir/nw/cc.nwout")
  fi
  printf '%-16s %4s | %7s/%-7s | %7s/%-7s | %7s/%-7s %-6s | %7s/%-7s | %-5s %-5s | %s %s\n' "$name:$basis" "$nbf" \
    "${run[1]}" "${tt[1]}" "${run[3]}" "${tt[3]}" "${run[2]}" "${tt[2]}" "$disk" "$nrun" "$nt" \
    "$(cell_ratio "${run[1]}" "$nrun")" "$(cell_ratio "${tt[1]}" "$nt")" "$ka" "$na"
done
