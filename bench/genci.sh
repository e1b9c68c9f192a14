#!/usr/bin/env bash
# bench/genci.sh [--build DIR]: the general CI over a complete-active-space list against the
# determinant full CI of the same space and psi4's detci full CI, one process and one thread each:
# N2/cc-pVDZ (Cartesian d, R = 2.074 bohr, D2h), the two 1s frozen, CAS(10,10) over the next ten
# orbitals, the Ag determinants (GLIST=SACAS IRREPS(1)=1 for the general CI), residual 1e-7.
# Prints each program's CI time (korvid: the CPU time of its CI step; psi4: the wall time of
# energy('fci') after its SCF) and the energies. Run it outside the test suite on idle cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build) bench_option "$@"; shift "$took" ;;
    *) echo "usage: $0 [--build DIR]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-genci-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
deck() {  # deck CITYP GROUP-LINE
  cat <<DECK
 \$CONTRL SCFTYP=RHF CITYP=$1 RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=100 \$END
 \$BASIS GBASIS=CCD \$END
 \$SCF CONV=1.0E-10 \$END
 \$CIINP NRNFG(5)=0 \$END
$2
 \$DATA
N2 CC-PVDZ CAS(10,10) IN D2H
DNH 2

N 7.0 0.0 0.0 1.037
 \$END
DECK
}
deck GENCI ' $CIGEN NCORE=2 NACT=10 NELS=10 NSTATE=1 CVGTOL=1.0E-7
   GLIST=SACAS IRREPS(1)=1 $END' >n2_genci.inp
deck ZEDET ' $CIDET NCORE=2 NACT=10 NELS=10 NSTATE=1 CVGTOL=1.0E-7 $END' >n2_fci.inp
for name in n2_genci n2_fci; do
  KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" $name.inp 1 >$name.out 2>&1 || { tail -20 $name.out >&2; exit 1; }
done
# The CPU time of the CI step: the step line after its closing notice.
step() { grep -A1 "$2" "$1" | awk '/STEP CPU TIME/ {print $5; exit}'; }
energy() { awk '/^ STATE   1  ENERGY=/ {print $4; exit}' "$1"; }
tg=$(step n2_genci.out 'DONE WITH GENERAL CI COMPUTATION')
tf=$(step n2_fci.out 'DONE WITH DETERMINANT CI COMPUTATION')
# psi4: the same active space, the lowest orbitals of each irrep (Ag B1g B2g B3g Au B1u B2u B3u).
cat >n2.in <<'PSI'
import time
memory 2 gb
molecule {
units bohr
no_reorient
no_com
N 0.0 0.0  1.037
N 0.0 0.0 -1.037
}
set {
basis cc-pvdz
puream false
scf_type pk
e_convergence 1e-12
d_convergence 1e-10
frozen_docc [1,0,0,0,0,1,0,0]
active [3,0,1,1,0,2,1,2]
r_convergence 1e-7
}
energy('scf')
t0 = time.time()
e = energy('fci')
print_out('BENCH FCI %.3f %.10f\n' % (time.time() - t0, e))
PSI
psi4 -n 1 -i n2.in -o n2.out >/dev/null 2>&1 || { tail -20 n2.out >&2; exit 1; }
read -r tp ep < <(awk '/^BENCH FCI/ {print $3, $4}' n2.out)
printf '%-12s %12s %16s %10s %10s\n' program ci_s energy ratio_fci ratio_psi4
printf '%-12s %12.2f %16s %10.2f %10.2f\n' "korvid GENCI" "$tg" "$(energy n2_genci.out)" "$(echo "$tg / $tf" | bc -l)" \
  "$(echo "$tg / $tp" | bc -l)"
printf '%-12s %12.2f %16s %10s %10.2f\n' "korvid FCI" "$tf" "$(energy n2_fci.out)" 1 "$(echo "$tf / $tp" | bc -l)"
printf '%-12s %12.2f %16s\n' "psi4 fci" "$tp" "$ep"
grep -h 'TOTAL NUMBER OF DETERMINANTS =\|IN POINT GROUP D2H' n2_genci.out n2_fci.out || true
