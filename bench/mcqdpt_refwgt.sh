#!/usr/bin/env bash
# mcqdpt_refwgt.sh [--build DIR] [--cases "ch2 water"] [--keep DIR]: the REFWGT analysis run of
# MC-QDPT (weighted builders, energy partitions, overlaps and reference weights) beside the
# standard run of the same deck, on one process (the analysis does not run in parallel). Cases:
#   ch2    singlet CH2 CASSCF(2,2)/6-31G(d), one state (tests/decks/mcqdpt_ch2_orbitals.inp);
#   water  water/cc-pVDZ (Cartesian) CASSCF(8,8) above the O 1s, one state, from punched RHF
#          orbitals.
# Columns: the CPU seconds of the state loop of the builders (the cumulative mark "TIME FOR
# PERTURBATION TREATMENT", 0.01 s resolution), the CPU seconds of the analysis print (MQGETW),
# the wall seconds of the whole MC-QDPT calculation, the ratio of the weighted to the standard
# state loop, and the energy.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build cases="ch2 water" keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --cases) cases=$2; shift 2;;
    -h|--help) sed -n '2,12p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

water_data() { printf ' $DATA\nWATER CC-PVDZ\nCNV 2\n\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 1.430522676972 1.109269235644\n $END\n'; }

# The standard deck of a case on standard output.
deck() {
  case $1 in
    ch2) cat "$root/tests/decks/mcqdpt_ch2_orbitals.inp";;
    water)
      if [ ! -e water-rhf.dat ]; then
        { echo ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END'; echo ' $SYSTEM MWORDS=200 $END';
          echo ' $BASIS GBASIS=CCD $END'; echo ' $GUESS GUESS=HUCKEL $END'; water_data; } >water-rhf.inp
        taskset -c 2-14 "$root/korvid-run" water-rhf.inp 1 >water-rhf.out 2>&1 || { echo "water: the RHF run failed" >&2; return 1; }
      fi
      nmo=$(punched_norb water-rhf.dat)
      echo ' $CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 $END'; echo ' $SYSTEM MWORDS=200 $END'
      echo ' $MRMP MRPT=MCQDPT $END'; echo ' $MCQDPT IFORB=1 $END'; echo ' $BASIS GBASIS=CCD $END'
      echo ' $DET NCORE=1 NACT=8 NELS=8 $END'; echo " \$GUESS GUESS=MOREAD NORB=$nmo \$END"; water_data
      punched_vec water-rhf.dat;;
  esac
}

printf '%-6s %-9s %10s %10s %12s %7s %20s %6s\n' case road loop_cpu getw_cpu mcqdpt_wall ratio energy load
for c in $cases; do
  deck $c >$c-std.inp || continue
  sed 's/^ \$MCQDPT \(.*\) \$END/ $MCQDPT \1 REFWGT=.TRUE. $END/' $c-std.inp >$c-wgt.inp
  for road in std wgt; do
    taskset -c 2-14 "$root/korvid-run" $c-$road.inp 1 >$c-$road.out 2>&1
  done
  python3 - $c $c-std.out $c-wgt.out <<'PY'
import os, re, sys
case, so, wo = sys.argv[1:4]
def stats(path):
    q = open(path).read().splitlines()
    start = next((i for i, l in enumerate(q) if 'MC-QDPT2 (MR-MP2)' in l), None)
    if start is None:
        return None
    walls = [(i, float(m.group(1))) for i, l in enumerate(q) for m in [re.search(r'TOTAL WALL CLOCK TIME=\s*([\d.]+)', l)] if m]
    w0 = max([x for i, x in walls if i < start] or [0.0])
    w1 = max(x for i, x in walls if i > start)
    loop = sum(float(l.split('=')[-1]) for l in q if 'TIME FOR PERTURBATION TREATMENT' in l)
    getw = sum(float(l.split('=')[-1].split()[0]) for l in q if 'CPU TIME FOR MQGETW' in l)
    e = [float(l.split('E(MP2)=')[-1]) for l in q if 'E(MP2)=' in l]
    return loop, getw, w1 - w0, e
s, w = stats(so), stats(wo)
if s is None or w is None:
    print('%-6s  a run failed (%s, %s)' % (case, so, wo)); sys.exit()
for road, r in (('standard', s), ('weighted', w)):
    ratio = '%.2f' % (r[0] / s[0]) if s[0] > 0 else '-'
    print('%-6s %-9s %10.2f %10.3f %12.2f %7s %20s %6.1f' % (case, road, r[0], r[1], r[2], ratio,
          ' '.join('%.10f' % x for x in r[3]), os.getloadavg()[0]))
PY
done
