#!/usr/bin/env bash
# neo_nci.sh [BUILD [NUMEXE NUMEXP]]: NEO non-orthogonal CI of [FHF]- (F-F 4.4 bohr, 6-31G(d) on F
# (Cartesian d, exponent 0.8) and 6-31G on the two proton sites, the proton's DZSPDN basis at the
# two sites of tests/decks/neo_nci.sh), beside the NEO-HF runs that make its two orbital sets.
# BASIS=631G leaves the d shells out. The left set is the localised state (started from a run
# with the right F moved out), the right set that of the plain Huckel start; the CI has
# (2 NUMEXE + 2)(NUMEXP + 1) determinants (default 20 and 20: 882), the electronic replacements
# from the four highest occupied orbitals to the lowest virtual ones, the nuclear ones from the
# occupied orbital to the next ones. The left run and the NEONCI run are then timed REPS times in
# turn (default 5); prints the median wall and CPU (user + system) seconds of each, the CI step
# (the NEONCI run less its own SCF, the left run) and the ratio CI / NEO-HF by both, and the machine
# load. No closing pause (KORVID_END_PAUSE=0). Run it on a core of its own:
#   OPENBLAS_NUM_THREADS=1 taskset -c 2 bench/neo_nci.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build} ne=${2:-20} np=${3:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench-nci.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0
# The deck's generator with DZSPDN in place of DZSNB.
sed -n '/^fbas=/,/^groups()/p' "$root/tests/decks/neo_nci.sh" | sed 's/BASNUC=DZSNB/BASNUC=DZSPDN/' >gen.sh
. ./gen.sh
[ "${BASIS:-631GD}" = 631G ] || fbas="${fbas}D 1
1 0.8000000000E+00 0.1000000000E+01
"
iexe= iexp=
for k in $(seq 1 "$ne"); do iexe="$iexe$((10 - (k - 1) % 4)),$((11 + (k - 1) / 4 + (k - 1) % 4)),"; [ $((k % 6)) = 0 ] && iexe="$iexe
   "; done
for k in $(seq 1 "$np"); do iexp="${iexp}1,$((k + 1)),"; [ $((k % 8)) = 0 ] && iexp="$iexp
   "; done
# t NAME: runs NAME.inp, prints its wall seconds; its CPU seconds (the run's processes) go to NAME.cpu.
# The shell's own timing, to the millisecond (time(1) prints hundredths: a run is some 0.05 s).
t() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; } 2>"$1.time" || echo "FAIL $1" >&2
  awk '{ printf "%.3f", $1 }' "$1.time"; awk '{ printf " %.3f", $2 + $3 }' "$1.time" >>"$1.cpu"
}
fhf start 4.4 "" "" 0.3; t start >/dev/null
ne_bf=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS =/ { print $NF; exit }' start.out)
nn=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS =/ { n = $NF } END { print n }' start.out)
fhf left 4.4 "LOCORB=1" " \$GUESS GUESS=MOREAD NORB=$ne_bf \$END
 \$GESNMO GUESS=MOREAD NORB=$nn \$END"
awk '/^ \$VEC/ { p = 1 } p { print } /^ \$END/ { p = 0 }' start.dat >>left.inp
tl=$(t left)
fhf right 4.4 "LOCORB=2" ""; tr=$(t right)
fhf nci 4.4 "NEONCI=.TRUE." " \$NCIINP NUMEXE=$ne NUMEXP=$np NCIPRT=1
   IEXE(1)=$(printf "$iexe" | sed "s/,$//; s/, *$//")
   IEXP(1)=$(printf "$iexp" | sed "s/,$//; s/, *$//") \$END
 \$GUESS GUESS=MOREAD NORB=$ne_bf \$END
 \$GESNMO GUESS=MOREAD NORB=$nn \$END"
{ groups left.dat right.dat; awk '/^ \$VEC/ { p = 1 } p { print } /^ \$END/ { p = 0 }' start.dat; } >>nci.inp
tn=$(t nci)
for k in $(seq 2 "${REPS:-5}"); do tl="$tl $(t left)"; tn="$tn $(t nci)"; done
med() { echo "$@" | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "left runs: $tl; NEONCI runs: $tn"
echo "left CPU:$(cat left.cpu); NEONCI CPU:$(cat nci.cpu)"
cl=$(med $(cat left.cpu)) cn=$(med $(cat nci.cpu))
tl=$(med $tl) tn=$(med $tn)
ndet=$(( (2 * ne + 2) * (np + 1) ))
printf '%-8s %8s %s\n' run wall E
printf '%-8s %8s %s\n' left "$tl" "$(awk '/FINAL RHF ENERGY IS/ { e = $5 } END { print e }' left.out)"
printf '%-8s %8s %s\n' right "$tr" "$(awk '/FINAL RHF ENERGY IS/ { e = $5 } END { print e }' right.out)"
printf '%-8s %8s %s\n' nci "$tn" "$(awk '/^STATE =  1/ { print $NF }' nci.out)"
awk -v a="$tn" -v b="$tl" -v n="$ndet" 'BEGIN { printf "NCI step (%d determinants): %.3f s, ratio to one NEO-HF run %.2f\n", n, a - b, (a - b) / b }'
awk -v a="$cn" -v b="$cl" 'BEGIN { printf "CPU: NEO-HF run %.3f s, NCI step %.3f s, ratio %.2f\n", b, a - b, (a - b) / b }'
uptime
