#!/usr/bin/env bash
# mrmp2.sh [--build DIR] [--procs "1 4 8"] [--cases "water h2co"] [--keep DIR]: korvid's MRMP2 and
# MC-QDPT2 energies beside its own RHF-MP2 of the same molecule and basis (no peer here runs
# MRMP2 or MC-QDPT). Cases:
#   water  water/cc-pVTZ (Cartesian) CASSCF(8,8) above the O 1s, one state (MRMP2);
#   h2co   formaldehyde/cc-pVDZ (Cartesian) CASSCF(6,6) above the 1s and 2s-like core (NCORE=5),
#          a one-state CASSCF, then two 1A1 states in MC-QDPT2 (KSTATE(1)=1,1 WSTATE(1)=1,1); its
#          MCSCF starts from the orbitals of a one-process full Newton-Raphson CASSCF run first
#          (the approximate second-order steps from the RHF orbitals oscillate).
# Water's MCSCF starts from punched RHF orbitals.
# Columns: the wall seconds of the MC-QDPT calculation
# (banner to end), of its perturbation stages ("DISCARDING NEGLIGIBLE GENERATORS" to the result
# table, from the cumulative CPU marks of the master), and of the RHF-MP2 step (CODE=SERIAL on one
# process, CODE=PXJ on each count), the ratio MC-QDPT perturbation / RHF-MP2, and the energies.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build procs="1 4 8" cases="water h2co" keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    --cases) cases=$2; shift 2;;
    -h|--help) sed -n '2,12p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

data() {
  case $1 in
    water) printf ' $DATA\nWATER CC-PVTZ\nCNV 2\n\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 1.430522676972 1.109269235644\n $END\n';;
    h2co) printf ' $DATA\nH2CO CC-PVDZ\nCNV 2\n\nC 6.0 0.0 0.0 0.0\nO 8.0 0.0 0.0 2.2771199812\nH 1.0 0.0 1.7814350842 -1.1110037587\n $END\n';;
  esac
}
basis() { case $1 in water) echo CCT;; h2co) echo CCD;; esac; }
casin() {
  case $1 in
    water) echo ' $DET NCORE=1 NACT=8 NELS=8 $END';;
    h2co) echo ' $DET NCORE=5 NACT=6 NELS=6 $END'; echo ' $MCQDPT KSTATE(1)=1,1 WSTATE(1)=1,1 $END';;
  esac
}
wall() { awk '/TOTAL WALL CLOCK TIME=/ {for (i = 1; i <= NF; i++) if ($i ~ /TIME=/) w = $(i + 1)} END {print w + 0}' "$1"; }

printf '%-6s %5s %12s %12s %12s %12s %8s %20s %6s\n' case procs mcqdpt_wall pt_cpu mp2_wall mp2_code ratio energy load
for c in $cases; do
  { echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END"; echo " \$SYSTEM MWORDS=200 \$END";
    echo " \$BASIS GBASIS=$(basis $c) \$END"; echo " \$GUESS GUESS=HUCKEL \$END"; data $c; } >$c-rhf.inp
  taskset -c 2-14 "$root/korvid-run" $c-rhf.inp 1 >$c-rhf.out 2>&1 || { echo "$c: the RHF run failed" >&2; continue; }
  nmo=$(punched_norb $c-rhf.dat)
  vec() { punched_vec $c-rhf.dat; }
  if [ $c = h2co ]; then
    { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR \$END"; echo " \$SYSTEM MWORDS=200 \$END";
      echo " \$BASIS GBASIS=$(basis $c) \$END"; echo ' $DET NCORE=5 NACT=6 NELS=6 $END'
      echo ' $MCSCF FULLNR=.TRUE. MAXIT=200 $END'; echo " \$GUESS GUESS=MOREAD NORB=$nmo \$END"; data $c; vec; } >$c-mcscf.inp
    taskset -c 2-14 "$root/korvid-run" $c-mcscf.inp 1 >$c-mcscf.out 2>&1 || { echo "$c: the MCSCF run failed" >&2; continue; }
    # the optimized orbitals: the last $VEC of the punch
    vec() { awk '/^ \$VEC/ {on=1; n++; b[n]=""} on {b[n]=b[n] $0 "\n"} on && /^ \$END/ {on=0} END {printf "%s", b[n]}' $c-mcscf.dat; }
  fi
  for np in $procs; do
    code=PXJ
    [ "$np" = 1 ] && code=SERIAL
    { echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 \$END"; echo " \$SYSTEM MWORDS=200 \$END";
      echo " \$MP2 CODE=$code \$END"; echo " \$BASIS GBASIS=$(basis $c) \$END"; echo " \$GUESS GUESS=MOREAD NORB=$nmo \$END"
      data $c; punched_vec $c-rhf.dat; } >$c-mp2-$np.inp
    taskset -c 2-14 "$root/korvid-run" $c-mp2-$np.inp "$np" >$c-mp2-$np.out 2>&1
    { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 \$END"; echo " \$SYSTEM MWORDS=200 \$END";
      echo " \$MRMP MRPT=MCQDPT \$END"; echo " \$BASIS GBASIS=$(basis $c) \$END"; casin $c
      echo " \$GUESS GUESS=MOREAD NORB=$nmo \$END"; data $c; vec; } >$c-qdpt-$np.inp
    taskset -c 2-14 "$root/korvid-run" $c-qdpt-$np.inp "$np" >$c-qdpt-$np.out 2>&1
    python3 - $c $np $code $c-qdpt-$np.out $c-mp2-$np.out <<'PY'
import re, sys, os
case, np_, code, qo, mo = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
def walls(lines):
    return [(i, float(m.group(1))) for i, l in enumerate(lines) for m in [re.search(r'TOTAL WALL CLOCK TIME=\s*([\d.]+)', l)] if m]
q = open(qo).read().splitlines()
start = next((i for i, l in enumerate(q) if 'MC-QDPT2 (MR-MP2)' in l), None)
if start is None:
    print('%-6s %5d  the MC-QDPT run failed (%s)' % (case, np_, qo)); sys.exit()
w = walls(q)
w0 = max([x for i, x in w if i < start] or [0.0])
w1 = max(x for i, x in w if i > start)
marks = ['CPU TIME TO REDUCE GENERATORS TO MINIMUM', 'TIME FOR FINISHING SETUPS', 'TIME FOR PERTURBATION TREATMENT']
pt = sum(float(l.split('=')[-1]) for l in q if any(m in l for m in marks))
e = [float(l.split('E(MP2)=')[-1]) for l in q if 'E(MP2)=' in l]
m = open(mo).read().splitlines()
mstart = next((i for i, l in enumerate(m) if 'MP2 ENERGY CALCULATION' in l or 'MP2 CONTROL' in l), None)
mw = walls(m)
mp2 = (max(x for i, x in mw) - max([x for i, x in mw if mstart is not None and i < mstart] or [0.0])) if mw else 0.0
ratio = '%.2f' % (pt / mp2) if mp2 > 0 else '-'
print('%-6s %5d %12.2f %12.2f %12.2f %12s %8s %20s %6.1f' % (case, np_, w1 - w0, pt, mp2, code, ratio,
      ' '.join('%.10f' % x for x in e), os.getloadavg()[0]))
PY
  done
done
