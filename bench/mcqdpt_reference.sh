#!/usr/bin/env bash
# mcqdpt_reference.sh [--build DIR] [--procs "1 4"] [--keep DIR]: the front half of korvid's
# MC-QDPT (configurations, coupling constants, the two integral transformations, the two CAS-CI
# solves, canonical orbitals and orbital energies; the run then stops where the perturbation
# stages begin) on water/cc-pVTZ (Cartesian) CASSCF(8,8) above the O 1s, one state, at each
# process count, beside psi4's detci CASCI of the same active space (1 and 4 threads) in psi4's
# RHF orbitals (psi4's CASSCF of this case does not converge in its default iterations; the cost
# of a CASCI does not depend on the orbitals). korvid: the MCSCF starts from punched RHF orbitals (GUESS=HUCKEL run); the
# columns are the wall seconds from the MC-QDPT banner to the end, the master's CPU seconds of
# the two CAS-CI stages ("CPU TIME TO GENERATE REFERENCE CI STATES"), and the CAS-CI energy.
# psi4 1.3.2: scf (scf_type pk, puream false, its built-in cc-pVTZ), then
# energy('detci', ref_wfn=...) with restricted_docc [1], active [8], timed alone with the python
# clock. Ratio: korvid CAS-CI CPU over
# psi4's CASCI wall at the same count (the machine may be shared: see the load column).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build procs="1 4" keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

data() {
  cat <<'D'
 $DATA
WATER CC-PVTZ
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END
D
}
{ echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END"; echo " \$SYSTEM MWORDS=200 \$END";
  echo " \$BASIS GBASIS=CCT \$END"; echo " \$GUESS GUESS=HUCKEL \$END"; data; } >rhf.inp
taskset -c 2-14 "$root/korvid-run" rhf.inp 1 >rhf.out 2>&1 || { echo "the RHF run failed" >&2; exit 1; }
nmo=$(punched_norb rhf.dat)

printf '%-8s %5s %12s %12s %12s %20s %6s\n' program procs front_wall casci_s ratio energy load
for np in $procs; do
  cat >psi$np.in <<P
memory 2 gb
set_num_threads($np)
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 1
O 0.0 0.0 0.0
H 0.0 1.430522676972 1.109269235644
H 0.0 -1.430522676972 1.109269235644
}
set {
  basis cc-pvtz
  puream false
  reference rhf
  scf_type pk
  restricted_docc [1]
  active [8]
}
import time
e, w = energy('scf', return_wfn=True)
t0 = time.time()
ec = energy('detci', ref_wfn=w)
print_out("\\nCASCI WALL %.3f ENERGY %.10f\\n" % (time.time() - t0, ec))
P
  taskset -c 2-14 psi4 -n "$np" -i psi$np.in -o psi$np.out >/dev/null 2>&1
  pw=$(awk '/^CASCI WALL/ {print $3}' psi$np.out)
  pe=$(awk '/^CASCI WALL/ {print $5}' psi$np.out)
  printf '%-8s %5s %12s %12s %12s %20s %6.1f\n' psi4 "$np" - "${pw:--}" - "${pe:--}" "$(cut -d' ' -f1 /proc/loadavg)"
  { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 \$END"; echo " \$SYSTEM MWORDS=200 \$END";
    echo " \$MRMP MRPT=MCQDPT \$END"; echo " \$BASIS GBASIS=CCT \$END"; echo " \$DET NCORE=1 NACT=8 NELS=8 \$END";
    echo " \$GUESS GUESS=MOREAD NORB=$nmo \$END"; data
    punched_vec rhf.dat; } >k$np.inp
  taskset -c 2-14 "$root/korvid-run" k$np.inp "$np" >k$np.out 2>&1
  python3 - k$np.out "$np" "${pw:-}" <<'PY'
import re, sys, os
out, np_, pw = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(out).read().splitlines()
start = next(i for i, l in enumerate(lines) if 'MC-QDPT2 (MR-MP2)' in l)
w0 = 0.0
for l in reversed(lines[:start]):
    m = re.search(r'TOTAL WALL CLOCK TIME=\s*([\d.]+)', l)
    if m:
        w0 = float(m.group(1)); break
w1 = max(float(m.group(1)) for l in lines[start:] for m in [re.search(r'TOTAL WALL CLOCK TIME=\s*([\d.]+)', l)] if m)
ci = sum(float(l.split('=')[-1]) for l in lines if 'CPU TIME TO GENERATE REFERENCE CI STATES' in l)
es = [float(l.split('=')[-1]) for l in lines if 'STATE #    1  ENERGY =' in l]
ratio = '%.2f' % (ci / float(pw)) if pw and float(pw) > 0 else '-'
print('%-8s %5d %12.2f %12.2f %12s %20.10f %6.1f' % ('korvid', np_, w1 - w0, ci, ratio, es[-1] if es else 0.0,
                                                   os.getloadavg()[0]))
PY
done
