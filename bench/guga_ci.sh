#!/usr/bin/env bash
# guga_ci.sh [--build DIR] [--procs "1 8"] [--keep DIR] [--no-psi4]: the GUGA CI of korvid beside
# psi4 1.3.2 detci on two cases, at each process (thread) count:
#   water/cc-pVTZ (Cartesian, 65 functions) CISD with the O 1s frozen (C2v, 7736 CSFs), and
#   N2/cc-pVDZ (Cartesian) CAS-CI(10,10) at R = 2.074 bohr, the 1s pair frozen (D2h, 2596 CSFs).
# Both programs get the same bohr geometry and psi4's own basis digits (korvid's $DATA cards are
# written from psi4's library by guga_ci/gbs_cards.py), the same frozen core and active orbitals,
# scf_type pk, residual convergence 1e-7 (korvid: $GUGDIA CVGTOL=1.0E-7; psi4: r_convergence).
# Prints one row per case and count: the wall seconds of the CI step (korvid: from the clock line
# before the DRT step to the one after the diagonalisation; psi4: its detci call, timed in its
# input) and of the whole run (the command as a whole), the ratios korvid/psi4, both energies, and
# the one-minute load average at the end of the row (the machine may be shared); then korvid's
# seconds per Davidson iteration and of its one- and two-particle density steps, psi4's cost of
# opdm and tpdm (its CI run again with both, less the CI alone) and the ratio of the density costs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scf_common.sh"
help_lines=14
source "$here/ci_common.sh"

# The korvid decks.
{
  cat <<EOF
 \$CONTRL SCFTYP=RHF CITYP=GUGA RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END
 \$SYSTEM MWORDS=400 \$END
 \$SCF NCONV=8 \$END
 \$CIDRT GROUP=C2V IEXCIT=2 NFZC=1 NDOC=4 NVAL=60 MXNINT=2000000 \$END
 \$CIINP NRNFG(6)=1 \$END
 \$GUGDIA CVGTOL=1.0E-7 \$END
 \$DATA
WATER CC-PVTZ CISD, O 1S FROZEN
CNV 2

O 8.0 0.0 0.0 -0.12
EOF
  cards cc-pvtz O
  echo "H 1.0 0.0 1.43 0.98"
  cards cc-pvtz H
  echo " \$END"
} >"$work/water_cisd.inp"
{
  cat <<EOF
 \$CONTRL SCFTYP=RHF CITYP=GUGA RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END
 \$SYSTEM MWORDS=400 \$END
 \$SCF NCONV=8 \$END
 \$CIDRT GROUP=D2H FORS=.TRUE. NFZC=2 NDOC=5 NVAL=5 MXNINT=2000000 \$END
 \$CIINP NRNFG(6)=1 \$END
 \$GUGDIA CVGTOL=1.0E-7 \$END
 \$DATA
N2 CC-PVDZ CAS(10,10)
DNH 2

N 7.0 0.0 0.0 1.037
EOF
  cards cc-pvdz N
  echo " \$END"
} >"$work/n2_cas.inp"

# The psi4 inputs: the SCF, then the CI timed on its own.
psi4_ci() {  # name geometry symmetry basis settings
  psi4_detci "$2" "$3" "$4" "$5" GUGABENCH
  cat <<'EOP'
# The densities: the same CI again with its one- and two-particle densities; the difference is
# their cost.
t1 = time.time()
set opdm true
set tpdm true
energy('detci', ref_wfn=w)
print_out('GUGABENCH DM %.3f\n' % ((time.time() - t1) - (t1 - t0)))
EOP
}
psi4_ci water_cisd "O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98" c2v cc-pvtz "set frozen_docc [1,0,0,0]
set ex_level 2" >"$work/water_cisd.psi4in"
psi4_ci n2_cas "N 0.0 0.0 1.037
N 0.0 0.0 -1.037" d2h cc-pvdz "set frozen_docc [1,0,0,0,0,1,0,0]
set active [3,0,1,1,0,2,1,2]
set fci true" >"$work/n2_cas.psi4in"

korvid_ci_wall() {
  awk '/GUGA DISTINCT ROW TABLE/ {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5; if (done) {print last - start; exit}}
       /END OF CI-MATRIX DIAGONALIZATION/ {done = 1}' "$1"
}
# The density steps by the master's step CPU times (0.01 s; the wall clock prints tenths): one
# Davidson iteration (the diagonalisation step over its last iteration number), the one-particle
# step, and the two-particle steps (accumulation, labelling, ordering).
korvid_dm_times() {
  awk '/ITER. NO.JUST IMPROVED/ {dav = 1; next}
       dav && /^ +[0-9]+ +[0-9]+ / {it = $1}
       /END OF CI-MATRIX DIAGONALIZATION/ {want = "dav"; dav = 0}
       /SOLUTION FOUND|STATE #/ {dav = 0}
       /END OF DENSITY MATRIX CALCULATION/ {want = "dm1"}
       /END OF 2-PARTICLE DENSITY MATRIX|END OF -DM2- ORDERING/ {want = "dm2"}
       /STEP CPU TIME *=/ && want != "" {x = $0; sub(/.*STEP CPU TIME *= */, "", x); split(x, a, " ")
                                         t[want] += a[1]; want = ""}
       END {printf "%.3f %.2f %.2f\n", (it > 0 ? t["dav"] / it : 0), t["dm1"], t["dm2"]}' "$1"
}
korvid_ci_energy() { awk '/STATE #    1  ENERGY =/ {print $NF; exit}' "$1"; }

echo "korvid: $build; psi4 $(psi4 --version 2>/dev/null) detci"
printf '%-11s %3s %9s %9s %7s %9s %9s %7s %17s %17s %6s %8s %7s %7s %7s %7s\n' case np k_ci_s p_ci_s ci_rat k_run_s \
  p_run_s run_rat E_korvid E_psi4 load k_dav_it k_dm1 k_dm2 p_dm dm_rat
for name in water_cisd n2_cas; do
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
    read -r kit kd1 kd2 < <(korvid_dm_times "$dir/korvid.out")
    pt=- pc=- pe=- pd=-
    if [ "$psi4" = 1 ]; then
      cp "$work/$name.psi4in" "$dir/"
      timed run_psi4 "$dir" "$name.psi4in" psi4.out "$np"
      pt=$ELAPSED
      pc=$(awk '/^GUGABENCH E/ {print $NF}' "$dir/psi4.out")
      pe=$(awk '/^GUGABENCH E/ {print $3}' "$dir/psi4.out")
      pd=$(awk '/^GUGABENCH DM/ {print $3}' "$dir/psi4.out")
    fi
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 > 0) printf "%.2f", a / b; else print "-"}'; }
    printf '%-11s %3s %9s %9s %7s %9s %9s %7s %17s %17s %6s %8s %7s %7s %7s %7s\n' "$name" "$np" "$kc" "$pc" \
      "$(ratio "$kc" "$pc")" "$kt" "$pt" "$(ratio "$kt" "$pt")" "$ke" "$pe" "$(cut -d' ' -f1 /proc/loadavg)" "$kit" \
      "$kd1" "$kd2" "$pd" "$(ratio "$(awk -v a="$kd1" -v b="$kd2" 'BEGIN {print a + b}')" "$pd")"
  done
done
