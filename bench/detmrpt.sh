#!/usr/bin/env bash
# detmrpt.sh [--build DIR] [--procs "1 4 8"] [--keep DIR]: the determinant MRPT (MRPT=DETMRPT) of
# korvid at each process count on two cases:
#   water/cc-pVTZ (Cartesian) CASSCF(8,8) above the O 1s, one state, and
#   the same CASSCF(8,8) with two A1 reference states (NSTATE=2, $DETPT NPTST=2), and
#   CASSCF(8,12), one state, where the second-order sum outweighs the fixed costs of a parallel
#   run (its SOSCF needs about 70 iterations). (Formaldehyde
#   CAS(6,6)/cc-pVDZ from RHF orbitals is not used: korvid's SOSCF does not converge its MCSCF.)
# Each case first punches RHF orbitals (GUESS=HUCKEL), which its MCSCF reads (GUESS=MOREAD).
# No installed peer has this method, and korvid's MC-QDPT is not built yet: the table holds
# korvid's own wall seconds of the MRPT step (from the clock line before "EXECUTING INITIAL CI"
# to the one after "DONE WITH MP2 ENERGY"), of its second-order sum (the CPU line of the state
# loop, master), the speed-up over one process, the energy, and the one-minute load average
# (the machine may be shared).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build procs="1 4 8" keep=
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

water_data() {
  cat <<'EOF'
 $DATA
WATER CC-PVTZ
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END
EOF
}
# case: name | basis | data | $DET | $DETPT | $MCSCF
cases() {
  echo "water_cas88|GBASIS=CCT|water_data|NCORE=1 NACT=8 NELS=8||"
  echo "water_2st|GBASIS=CCT|water_data|NCORE=1 NACT=8 NELS=8 NSTATE=2|NPTST=2 IPTST(1)=1,2|"
  echo "water_cas812|GBASIS=CCT|water_data|NCORE=1 NACT=12 NELS=8||MAXIT=300"
}
printf '%-12s %5s %10s %10s %8s %20s %6s\n' case procs mrpt_wall e2_cpu speedup energy load
cases | while IFS='|' read -r name basis data det detpt mcscf; do
  { echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END"; echo " \$SYSTEM MWORDS=200 \$END";
    echo " \$BASIS $basis \$END"; echo " \$GUESS GUESS=HUCKEL \$END"; $data; } >"$name.rhf.inp"
  taskset -c 2-14 "$root/korvid-run" "$name.rhf.inp" 1 >"$name.rhf.out" 2>&1 || { echo "$name: the RHF run failed"; continue; }
  nmo=$(punched_norb "$name.rhf.dat")
  base=
  for np in $procs; do
    { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 \$END"; echo " \$SYSTEM MWORDS=200 \$END";
      echo " \$BASIS $basis \$END"; echo " \$DET $det \$END"; [ -n "$detpt" ] && echo " \$DETPT $detpt \$END";
      [ -n "$mcscf" ] && echo " \$MCSCF $mcscf \$END";
      echo " \$GUESS GUESS=MOREAD NORB=$nmo \$END"; $data
      punched_vec "$name.rhf.dat"; } >"$name.np$np.inp"
    taskset -c 2-14 "$root/korvid-run" "$name.np$np.inp" "$np" >"$name.np$np.out" 2>&1 ||
      { echo "$name at $np processes: the run failed"; continue; }
    python3 - "$name.np$np.out" "$name" "$np" "${base:-}" <<'PY' >"$name.np$np.row"
import re, sys, os
out, name, np_, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
lines = open(out).read().splitlines()
def wall_before(i):
    for l in reversed(lines[:i]):
        m = re.search(r'TOTAL WALL CLOCK TIME=\s*([\d.]+)', l)
        if m:
            return float(m.group(1))
    return 0.0
start = next(i for i, l in enumerate(lines) if 'EXECUTING INITIAL CI FOR REFERENCE STATES' in l)
done = next(i for i, l in enumerate(lines) if 'DONE WITH MP2 ENERGY' in l)
end = next(i for i in range(done, len(lines)) if 'TOTAL WALL CLOCK TIME' in lines[i])
wall = float(re.search(r'TIME=\s*([\d.]+)', lines[end]).group(1)) - wall_before(start)
cpu = 0.0
for l in lines:
    m = re.search(r'TIME FOR 2ND ORDER (?:ENERGY E\(2\)|HAMILTONIAN) CALCULATION :\s*([\d.]+)', l)
    if m:
        cpu = float(m.group(1))
es = [float(l.split('=')[-1]) for l in lines if 'TOTAL MRPT2, E(MP2)' in l or 'MCQDPT E(MP2) =' in l]
speed = float(base) / wall if base and wall > 0 else 1.0
load = os.getloadavg()[0]
print('%-12s %5d %10.2f %10.2f %8.2f %20.10f %6.1f' % (name, np_, wall, cpu, speed, es[0] if es else 0.0, load))
print('WALL %.3f' % wall)
PY
    head -1 "$name.np$np.row"
    [ -z "$base" ] && base=$(sed -n 's/^WALL //p' "$name.np$np.row")
  done
done
