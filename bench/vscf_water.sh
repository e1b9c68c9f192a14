#!/usr/bin/env bash
# vscf_water.sh [--build DIR] [--keep DIR] [--groups N] [--no-nwchem]: RUNTYP=VSCF of water
# RHF/6-31G(d) (Cartesian d) with pair coupling on 16-point grids (816 energies) in korvid
# (tests/decks/vscf_water_pair.inp, one process) against nwchem's "task scf vscf" with "coupling
# pair" on the same bohr geometry (one process; nwchem computes its own Hessian first, a few
# seconds of its total). Prints the wall seconds of each whole run, the fundamentals of both and
# korvid's time ratio; with --groups N also korvid with $GPXJ NGROUP=N on N processes (one per
# group) and its parallel efficiency three ways: by the whole launcher wall, by korvid's own wall
# (without the launcher's start and the closing pause) and by CPU. --no-nwchem skips the peer.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep= groups=0 peer=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --groups) groups=$2; shift 2;;
    --no-nwchem) peer=0; shift;;
    -h|--help) sed -n '2,10p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
work=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/vscf-bench.XXXXXX")}
mkdir -p "$work" && cd "$work" || exit 2
[ -z "$keep" ] && trap 'rm -rf "$work"' EXIT
cp "$root/tests/decks/vscf_water_pair.inp" korvid.inp
cat >nwchem.nw <<'NW'
start w
geometry units bohr noautoz nocenter noautosym
  O 0.0000000000 0.0000000000 -0.0805899913
  H 0.0000000000 1.4249790783 1.0029949956
  H 0.0000000000 -1.4249790783 1.0029949956
symmetry c1
end
basis cartesian
  * library 6-31g*
end
scf
  thresh 1e-10
  tol2e 1e-14
end
vscf
  coupling pair
  ngrid 16
end
task scf vscf
NW
t0=$(date +%s.%N)
KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr "$root/korvid-run" korvid.inp 1 >korvid.out 2>&1 ||
  { echo "korvid failed"; tail -20 korvid.out; exit 1; }
t1=$(date +%s.%N)
tk=$(echo "$t1 - $t0" | bc)
echo "korvid fundamentals:"; sed -n '/MODE  HARMONIC   DIAGONAL/,/^ *$/p' korvid.out
if [ "$peer" = 1 ]; then
  OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 nwchem nwchem.nw >nwchem.out 2>&1 || { echo "nwchem failed"; tail -20 nwchem.out; exit 1; }
  t2=$(date +%s.%N)
  tn=$(echo "$t2 - $t1" | bc)
  echo "nwchem fundamentals:"; sed -n '/Mode      Harmonic/,/Finished/p' nwchem.out
  printf 'korvid %.1f s, nwchem %.1f s, ratio korvid/nwchem %.2f\n' "$tk" "$tn" "$(echo "$tk / $tn" | bc -l)"
else
  printf 'korvid %.1f s\n' "$tk"
fi
if [ "$groups" -gt 1 ]; then
  { printf ' $GPXJ NGROUP=%d $END\n' "$groups"; cat korvid.inp; } >groups.inp
  t3=$(date +%s.%N)
  KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scrg "$root/korvid-run" groups.inp "$groups" >groups.out 2>&1 ||
    { echo "korvid with groups failed"; tail -20 groups.out; exit 1; }
  t4=$(date +%s.%N)
  tg=$(echo "$t4 - $t3" | bc)
  diff <(sed -n '/MODE  HARMONIC   DIAGONAL/,/^ *$/p' korvid.out) <(sed -n '/MODE  HARMONIC   DIAGONAL/,/^ *$/p' groups.out) >/dev/null ||
    echo "the table of the group run differs"
  printf 'korvid %d groups %.1f s, speed-up %.2f, efficiency by the launcher wall %.0f %%\n' "$groups" "$tg" \
    "$(echo "$tk / $tg" | bc -l)" "$(echo "100 * $tk / ($tg * $groups)" | bc -l)"
  # Every process sleeps the same 2 seconds in the end step; without them:
  printf 'without the closing pause (launcher wall - 2 s): 1 process %.2f s, %d groups %.2f s: efficiency %.0f %%\n' \
    "$(echo "$tk - 2" | bc -l)" "$groups" "$(echo "$tg - 2" | bc -l)" "$(echo "100 * ($tk - 2) / (($tg - 2) * $groups)" | bc -l)"
  # The launcher wall holds the start of the processes and the fixed 2-second pause of the end,
  # which no division of the points can shorten. Without the pause, or by korvid's own wall (its
  # last TOTAL WALL CLOCK line, taken before the pause, from the clock start after the process
  # mesh; one decimal), is the figure of the parallel part: set-up, the reference point, the
  # points and the waits between the loops. The CPU seconds of the compute processes
  # (the table the layer prints at the end; the data servers are its second half) show the work
  # apart from waiting for cores: their sum against the one-process run is the work the groups
  # add, the largest group against it adds the imbalance.
  python3 - "$groups" <<'PY'
import re, sys
g = int(sys.argv[1])
def inside(f):
    txt = open(f).read()
    wall = float(re.findall(r"TOTAL WALL CLOCK TIME=\s*(\S+)", txt)[-1])
    cpu = [float(v) for v in re.findall(r"^ \d+: \S+ \+ \S+ = (\S+)", txt, re.M)]
    return wall, cpu
w1, c1 = inside("korvid.out")
wg, cg = inside("groups.out")
cg = cg[:g]
print("korvid's own wall: 1 process %.1f s, %d groups %.1f s: efficiency %.0f %%" % (w1, g, wg, 100 * w1 / (g * wg)))
def iterations(f):
    n = [int(v) for v in re.findall(r"FINAL \S+ ENERGY IS\s+\S+ AFTER\s+(\d+) ITERATIONS", open(f).read())]
    return len(n), sum(n) / max(len(n), 1)
(n1, i1), (ng, ig) = iterations("korvid.out"), iterations("groups.out")
print("SCF iterations per energy: 1 process %.2f (%d energies), %d groups %.2f (%d)" % (i1, n1, g, ig, ng))
print("CPU: 1 process %.2f s; %d groups %.2f-%.2f s per group, sum %.2f s: efficiency %.0f %% by the sum, %.0f %% by "
      "the largest group" % (c1[0], g, min(cg), max(cg), sum(cg), 100 * c1[0] / sum(cg), 100 * c1[0] / (g * max(cg))))
PY
fi
