#!/usr/bin/env bash
# ormas.sh [--build DIR] [--procs "1 8"] [--keep DIR] [--no-psi4]: the occupation-restricted CI of
# korvid (CITYP=ORMAS) beside psi4 1.3.2 detci RAS on two cases, at each process (thread) count:
#   water/cc-pVTZ (Cartesian, 65 functions, O 1s frozen, C2v): the MR-CISD of the valence CAS(8,6)
#     as three ORMAS spaces, MOs 2-7 (the CAS, 6-8 electrons), 8-29 (0-2) and 30-65 (0-2); for psi4
#     RAS II = MOs 2-7 and RAS III = MOs 8-65 with at most 2 electrons, the same determinants;
#   N2/cc-pVDZ (Cartesian, 30 functions, the 1s pair frozen, D2h) at R = 2.074 bohr: RAS I = MOs
#     3-7 (at most 2 holes), RAS II = MOs 8-21 (14 orbitals), RAS III = MOs 22-30 (at most 1
#     electron).
# Both programs get the same bohr geometry and psi4's own basis digits (korvid's $DATA cards are
# written from psi4's library by guga_ci/gbs_cards.py), scf_type pk and residual convergence 1e-7
# (korvid: $CIDET CVGTOL=1.0E-7; psi4: r_convergence). The orbital spaces of psi4 are given per
# irrep from the RHF orbital order of these geometries (water A1 A1 B2 A1 B1 | A1 B2 | ...; N2 Ag
# B1u | Ag B1u Ag B2u B3u | ...).
# Prints one row per case and count: the wall seconds of the CI step (korvid: from the clock line
# before the ORMAS sorter to the one after "DONE WITH ORMAS-CI COMPUTATION"; psi4: its detci
# call, timed in its input) and of the whole run, the ratios korvid/psi4 (target: below 1), both
# energies, korvid's Davidson iteration count and the one-minute load average at the end of the row.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scf_common.sh"
help_lines=18
source "$here/ci_common.sh"

# The korvid decks.
{
  cat <<EOF
 \$CONTRL SCFTYP=RHF CITYP=ORMAS RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END
 \$SYSTEM MWORDS=400 MEMPXJ=20 \$END
 \$SCF NCONV=8 \$END
 \$CIDET NCORE=1 NACT=64 NELS=8 CVGTOL=1.0E-7 \$END
 \$ORMAS NSPACE=3 MSTART(1)=2,8,30 MINE(1)=6,0,0 MAXE(1)=8,2,2 \$END
 \$DATA
WATER CC-PVTZ MR-CISD OF THE VALENCE CAS(8,6), O 1S FROZEN
CNV 2

O 8.0 0.0 0.0 -0.12
EOF
  cards cc-pvtz O
  echo "H 1.0 0.0 1.43 0.98"
  cards cc-pvtz H
  echo " \$END"
} >"$work/water_mrcisd.inp"
{
  cat <<EOF
 \$CONTRL SCFTYP=RHF CITYP=ORMAS RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END
 \$SYSTEM MWORDS=400 MEMPXJ=20 \$END
 \$SCF NCONV=8 \$END
 \$CIDET NCORE=2 NACT=28 NELS=10 CVGTOL=1.0E-7 \$END
 \$ORMAS NSPACE=3 MSTART(1)=3,8,22 MINE(1)=8,0,0 MAXE(1)=10,2,1 \$END
 \$DATA
N2 CC-PVDZ RAS: MOS 3-7 (2 HOLES), 8-21, 22-30 (1 ELECTRON)
DNH 2

N 7.0 0.0 0.0 1.037
EOF
  cards cc-pvdz N
  echo " \$END"
} >"$work/n2_ras.inp"

# The psi4 inputs: the SCF, then the CI timed on its own.
psi4_ci() {  # name geometry symmetry basis settings
  psi4_detci "$2" "$3" "$4" "$5" ORMASBENCH
}
psi4_ci water_mrcisd "O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98" c2v cc-pvtz "set frozen_docc [1,0,0,0]
set ras1 [0,0,0,0]
set ras2 [3,0,1,2]
set ras3 [23,7,11,17]
set ex_level 2
set ras3_max 2" >"$work/water_mrcisd.psi4in"
psi4_ci n2_ras "N 0.0 0.0 1.037
N 0.0 0.0 -1.037" d2h cc-pvdz "set frozen_docc [1,0,0,0,0,1,0,0]
set ras1 [2,0,0,0,0,1,1,1]
set ras2 [3,1,2,2,0,3,1,2]
set ras3 [2,0,1,1,1,3,1,0]
set ex_level 2
set val_ex_level 0
set ras3_max 1" >"$work/n2_ras.psi4in"

korvid_ci_wall() {
  awk '/DIRECT DETERMINANT ORMAS-CI INPUT SORTER/ {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5; if (done) {print last - start; exit}}
       /DONE WITH ORMAS-CI COMPUTATION/ {done = 1}' "$1"
}
korvid_ci_energy() { awk '/CONVERGED STATE    1 ENERGY=/ {print $5; exit}' "$1"; }
korvid_ci_iters() { awk '/CONVERGED STATE    1 ENERGY=/ {print $7; exit}' "$1"; }

echo "korvid: $build; psi4 $(psi4 --version 2>/dev/null) detci"
printf '%-13s %3s %9s %9s %7s %9s %9s %7s %17s %17s %5s %6s\n' case np k_ci_s p_ci_s ci_rat k_run_s p_run_s \
  run_rat E_korvid E_psi4 k_it load
for name in water_mrcisd n2_ras; do
  for np in $procs; do
    dir=$work/$name.$np
    mkdir -p "$dir"
    cd "$dir" || exit 2
    timed env KORVID_NO_BUILD=1 KORVID_BUILD="$build" "$bench_root/korvid-run" "$work/$name.inp" "$np" \
      >"$dir/korvid.out" 2>"$dir/korvid.err"
    kt=$ELAPSED
    cd "$work" || exit 2
    kc=$(korvid_ci_wall "$dir/korvid.out")
    ke=$(korvid_ci_energy "$dir/korvid.out")
    ki=$(korvid_ci_iters "$dir/korvid.out")
    pt=- pc=- pe=-
    if [ "$psi4" = 1 ]; then
      cp "$work/$name.psi4in" "$dir/"
      timed run_psi4 "$dir" "$name.psi4in" psi4.out "$np"
      pt=$ELAPSED
      pc=$(awk '/^ORMASBENCH E/ {print $NF}' "$dir/psi4.out")
      pe=$(awk '/^ORMASBENCH E/ {print $3}' "$dir/psi4.out")
    fi
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 > 0) printf "%.2f", a / b; else print "-"}'; }
    printf '%-13s %3s %9s %9s %7s %9s %9s %7s %17s %17s %5s %6s\n' "$name" "$np" "$kc" "$pc" "$(ratio "$kc" "$pc")" \
      "$kt" "$pt" "$(ratio "$kt" "$pt")" "$ke" "$pe" "$ki" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
