#!/usr/bin/env bash
# bench/ceeis.sh [--build DIR] [--nproc N]: the CEEIS extrapolation of water/cc-pVDZ (Cartesian d,
# O 1s frozen, RHF reference; ISTPEX=4 with the automatic ranges of every level), one run, with
# its wall time, the number of ORMAS CIs it made and its total energy. No peer program has the
# extrapolation; the full-CI limit it aims at is out of reach of the peers' full CI here, so the
# table records korvid alone. Run it outside the test suite on idle cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build nproc=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build) bench_option "$@"; shift "$took" ;;
    --nproc) nproc=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--nproc N]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ceeis-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >water_ceeis.inp <<'DECK'
 $CONTRL SCFTYP=RHF CITYP=ORMAS RUNTYP=ENERGY UNITS=BOHR $END
 $SYSTEM MWORDS=100 $END
 $BASIS GBASIS=CCD $END
 $SCF CONV=1.0E-10 $END
 $CIDET NCORE=1 NACT=23 NELS=8 CVGTOL=1.0E-6 $END
 $ORMAS NSPACE=2 MSTART(1)=2,6 MINE(1)=8,0 MAXE(1)=8,0 $END
 $CEEIS ISTPEX=4 $END
 $DATA
WATER CC-PVDZ CEEIS, AUTOMATIC RANGES
CNV 2

O 8.0 0.0 0.0 -0.12
H 1.0 0.0 1.43 0.98
 $END
DECK
start=$(date +%s.%N)
KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" water_ceeis.inp "$nproc" >water_ceeis.out 2>&1 || {
  tail -20 water_ceeis.out >&2
  exit 1
}
end=$(date +%s.%N)
points=$(grep -c 'CEEIS ENERGY MATRIX ELEMENT' water_ceeis.out || true)
total=$(grep 'TOTAL ENERGY                   :' water_ceeis.out | awk '{print $NF}')
printf '%-34s %6s %8s %10s %18s\n' case procs points wall_s total_energy
printf '%-34s %6d %8d %10.1f %18s\n' "water/cc-pVDZ CEEIS ISTPEX=4 auto" "$nproc" "$points" \
  "$(echo "$end - $start" | bc)" "$total"
