#!/usr/bin/env bash
# soci.sh [--build DIR] [--keep DIR] [--no-psi4]: the second-order CI of korvid (CITYP=FSOCI, one
# process; the second-order CI divides no work) beside psi4 1.3.2 detci (one thread) on the same
# space, a RAS with RAS I empty, RAS II the zeroth-order active orbitals and RAS III every other
# valence-correlated orbital with at most two electrons:
#   water/cc-pVDZ (Cartesian, 25 functions), CAS(8,6) over 2a1 1b2 3a1 1b1 4a1 2b2, O 1s frozen,
#     18 externals (C2v, 52193 determinants), and
#   N2/6-31G at R = 2.074 bohr, CAS(6,6) over 3sg 1pu 1pg 3su, the 1s and 2s pairs frozen, 8
#     externals (D2h).
# Both programs get the same bohr geometry and psi4's own basis digits (korvid's $DATA cards are
# written from psi4's library by guga_ci/gbs_cards.py), scf_type pk, residual convergence 1e-7.
# Prints one row per case: the wall seconds of the CI step (korvid: from the clock line before
# the $SODET summary to the one after the state report; psi4: its detci call, timed in its
# input), of the whole run, their ratios korvid/psi4, both energies, korvid's sigma seconds per
# Davidson iteration (the initial sigma step of its one start vector, CPU) and its iteration count,
# and the one-minute load average at the end of the row (the machine may be shared).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scf_common.sh"
build=$bench_root/build keep= psi4=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,17p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
gbs=/usr/share/psi4/basis
[ -r "$gbs/cc-pvdz.gbs" ] || { echo "psi4's basis library is not in $gbs" >&2; exit 2; }
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -z "$keep" ] && trap 'rm -rf "$work"' EXIT
cards() { python3 "$here/guga_ci/gbs_cards.py" "$gbs/$1.gbs" "$2"; }

{
  cat <<EOF
 \$CONTRL SCFTYP=RHF CITYP=FSOCI RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END
 \$SYSTEM MWORDS=400 \$END
 \$SCF NCONV=8 \$END
 \$CIDET NCORE=1 NACT=6 NELS=8 CVGTOL=1.0E-7 \$END
 \$CIINP NRNFG(5)=0 \$END
 \$DATA
WATER CC-PVDZ SOCI OVER CAS(8,6), O 1S FROZEN
CNV 2

O 8.0 0.0 0.0 -0.12
EOF
  cards cc-pvdz O
  echo "H 1.0 0.0 1.43 0.98"
  cards cc-pvdz H
  echo " \$END"
} >"$work/water.inp"
{
  cat <<EOF
 \$CONTRL SCFTYP=RHF CITYP=FSOCI RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END
 \$SYSTEM MWORDS=400 \$END
 \$SCF NCONV=8 \$END
 \$CIDET GROUP=D2H NCORE=4 NACT=6 NELS=6 CVGTOL=1.0E-7 \$END
 \$CIINP NRNFG(5)=0 \$END
 \$DATA
N2 6-31G SOCI OVER CAS(6,6), 1S AND 2S PAIRS FROZEN
DNH 2

N 7.0 0.0 0.0 1.037
EOF
  cards 6-31g N
  echo " \$END"
} >"$work/n2.inp"

psi4_ci() {  # geometry symmetry basis settings
  cat <<EOP
memory 4 gb
molecule m {
units bohr
0 1
$1
symmetry $2
no_reorient
no_com
}
set basis $3
set puream false
set scf_type pk
set e_convergence 1e-10
set d_convergence 1e-8
set ms0 false
set ex_level 2
set ras3_max 2
set r_convergence 1e-7
$4
import time
e0, w = energy('scf', return_wfn=True)
t0 = time.time()
e = energy('detci', ref_wfn=w)
print_out('SOCIBENCH E %.10f CIWALL %.3f\n' % (e, time.time() - t0))
EOP
}
psi4_ci "O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98" c2v cc-pvdz "set frozen_docc [1,0,0,0]
set ras1 [0,0,0,0]
set ras2 [3,0,1,2]
set ras3 [8,2,3,5]" >"$work/water.psi4in"
psi4_ci "N 0.0 0.0 1.037
N 0.0 0.0 -1.037" d2h 6-31g "set frozen_docc [2,0,0,0,0,2,0,0]
set ras1 [0,0,0,0,0,0,0,0]
set ras2 [1,0,1,1,0,1,1,1]
set ras3 [2,0,1,1,0,2,1,1]" >"$work/n2.psi4in"

korvid_ci_wall() {
  awk '/TOTAL WALL CLOCK TIME=/ {last = $5; if (done) {print last - start; exit}}
       /DETERMINANTAL FULL SECOND ORDER CI/ && !seen {start = last; seen = 1}
       /DONE WITH DETERMINANT SOCI COMPUTATION/ {done = 1}' "$1"
}
korvid_energy() { awk '/STATE   1  ENERGY=/ {e = $4} END {print e}' "$1"; }
korvid_sigma() { awk '/INITIAL MR-CI ITERATION TIME:/ {print $NF; exit}' "$1"; }
korvid_iters() { awk '/CONVERGED STATE/ {print $(NF-1); exit}' "$1"; }

echo "korvid: $build; psi4 $(psi4 --version 2>/dev/null) detci, one thread"
printf '%-6s %9s %9s %7s %9s %9s %7s %17s %17s %8s %6s %6s\n' case k_ci_s p_ci_s ci_rat k_run_s p_run_s run_rat \
  E_korvid E_psi4 k_sig_it k_iter load
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 > 0) printf "%.2f", a / b; else print "-"}'; }
for name in water n2; do
  dir=$work/$name
  mkdir -p "$dir"
  cd "$dir" || exit 2
  timed env KORVID_NO_BUILD=1 KORVID_BUILD="$build" "$bench_root/korvid-run" "$work/$name.inp" 1 \
    >"$dir/korvid.out" 2>"$dir/korvid.err"
  kt=$ELAPSED
  cd "$work" || exit 2
  kc=$(korvid_ci_wall "$dir/korvid.out")
  ke=$(korvid_energy "$dir/korvid.out")
  pt=- pc=- pe=-
  if [ "$psi4" = 1 ]; then
    cp "$work/$name.psi4in" "$dir/"
    timed run_psi4 "$dir" "$name.psi4in" psi4.out 1
    pt=$ELAPSED
    pc=$(awk '/^SOCIBENCH E/ {print $NF}' "$dir/psi4.out")
    pe=$(awk '/^SOCIBENCH E/ {print $3}' "$dir/psi4.out")
  fi
  printf '%-6s %9s %9s %7s %9s %9s %7s %17s %17s %8s %6s %6s\n' "$name" "$kc" "$pc" "$(ratio "$kc" "$pc")" "$kt" \
    "$pt" "$(ratio "$kt" "$pt")" "$ke" "$pe" "$(korvid_sigma "$dir/korvid.out")" "$(korvid_iters "$dir/korvid.out")" \
    "$(cut -d' ' -f1 /proc/loadavg)"
done
