#!/usr/bin/env bash
# bench/makefp/run.sh [DIR]: RUNTYP=MAKEFP of water, ethanol and a glycine tripeptide-like chain
# (Gly-Gly-Gly, neutral, extended) in 6-31G(d) on 1 and 4 processes, beside the plain SCF of the
# same molecule: wall time of each run and the phase times the MAKEFP output prints (the SCF
# step, the quantum and classical potentials of the screening fit and its Powell minimisations).
# No peer program makes fragment potentials: the target is the screening fit below the SCF time
# and the whole run within 3x the plain SCF. Not part of the tests.
# REPEATS (default 3) pairs of runs, the plain SCF and MAKEFP alternating, medians printed;
# MOLECULES (default "water ethanol peptide") and NPROCS (default "1 4") choose the rows. Run it
# pinned to the timing cores, e.g. taskset -c 0-2 bench/makefp/run.sh.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$(mktemp -d "${TMPDIR:-/tmp}/makefp-bench.XXXXXX")}
mkdir -p "$dir" && cd "$dir" || exit 2
# The end-of-run pause would add about 2 s to every timed run.
export KORVID_NO_BUILD=1 KORVID_END_PAUSE=0
water='O1 8.0 0.0 0.0 -0.1294278
H2 1.0 0.0 1.4941867 1.0270524
H3 1.0 0.0 -1.4941867 1.0270524'
ethanol='C1 6.0 0.0000 0.0000 0.0000
C2 6.0 2.8700 0.0000 0.0000
O3 8.0 3.7400 2.5100 0.0000
H4 1.0 -0.6900 1.9500 0.0000
H5 1.0 -0.6900 -0.9700 1.6900
H6 1.0 -0.6900 -0.9700 -1.6900
H7 1.0 3.5600 -0.9700 1.6900
H8 1.0 3.5600 -0.9700 -1.6900
H9 1.0 5.5600 2.5100 0.0000'
# Gly3 backbone laid out flat (bohr), hydrogens on the alpha carbons above and below the plane.
peptide='N1 7.0 0.000 0.000 0.000
H2 1.0 -1.900 0.000 0.000
H3 1.0 0.600 1.800 0.000
C4 6.0 1.400 -2.300 0.000
H5 1.0 0.900 -3.300 1.700
H6 1.0 0.900 -3.300 -1.700
C7 6.0 4.200 -1.900 0.000
O8 8.0 5.200 0.200 0.000
N9 7.0 5.400 -4.100 0.000
H10 1.0 4.400 -5.700 0.000
C11 6.0 8.100 -4.200 0.000
H12 1.0 8.700 -5.200 1.700
H13 1.0 8.700 -5.200 -1.700
C14 6.0 9.300 -1.600 0.000
O15 8.0 8.200 0.400 0.000
N16 7.0 11.900 -1.700 0.000
H17 1.0 12.800 -3.400 0.000
C18 6.0 13.400 0.600 0.000
H19 1.0 12.800 1.600 1.700
H20 1.0 12.800 1.600 -1.700
C21 6.0 16.200 0.300 0.000
O22 8.0 17.300 -1.700 0.000
O23 8.0 17.300 2.500 0.000
H24 1.0 19.100 2.300 0.000'
# MWORDS=60: Gly3's orbital Hessians (8350 rotations) then come in slices of more than a quarter
# of the columns, so that on 4 processes each holds its block for the imaginary frequencies.
deck() {  # deck NAME RUNTYP ATOMS
  cat >"$1.inp" <<END
 \$CONTRL RUNTYP=$2 UNITS=BOHR \$END
 \$SYSTEM MWORDS=60 MEMPXJ=40 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF DIRSCF=.T. \$END
 \$DATA
$1
C1
$3
 \$END
END
}
repeats=${REPEATS:-3}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '| molecule | procs | SCF run s | MAKEFP run s | ratio | fit: quantum s | fit: Powell s |\n|---|---|---|---|---|---|---|\n'
for m in ${MOLECULES:-water ethanol peptide}; do
  deck "${m}_scf" ENERGY "${!m}"
  deck "${m}_makefp" MAKEFP "${!m}"
  for np in ${NPROCS:-1 4}; do
    : >"${m}_$np.scf.t"; : >"${m}_$np.makefp.t"
    for r in $(seq "$repeats"); do
      t0=$(date +%s.%N); "$root/korvid-run" "${m}_scf.inp" $np >"${m}_scf_$np.out" 2>&1; t1=$(date +%s.%N)
      "$root/korvid-run" "${m}_makefp.inp" $np >"${m}_makefp_$np.out" 2>&1; t2=$(date +%s.%N)
      echo "$t1 - $t0" | bc >>"${m}_$np.scf.t"
      echo "$t2 - $t1" | bc >>"${m}_$np.makefp.t"
    done
    a=$(median <"${m}_$np.scf.t"); b=$(median <"${m}_$np.makefp.t")
    q=$(grep -o 'QUANTUM= *[0-9.]*' "${m}_makefp_$np.out" | awk '{s+=$2} END {print s+0}')
    p=$(grep 'POWELL PROCEDURE REQUIRED' "${m}_makefp_$np.out" | awk '{s+=$4} END {print s+0}')
    awk -v m=$m -v np=$np -v a="$a" -v b="$b" -v q=$q -v p=$p \
      'BEGIN {printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f |\n", m, np, a, b, b/a, q, p}'
  done
done
