#!/usr/bin/env bash
# pcm_tdhf.sh [options] [MOLECULE...]: the cost of the continuum in RUNTYP=TDHF: alpha, the
# second-harmonic beta and gamma (INIB=2 INIG=1, the static tensors and one frequency) of
# RHF/6-31G(d) (Cartesian d, bohr) in water (IEF-PCM, IEF=3, stored matrix) beside the same run in
# the gas phase, on one process (the continuum TDHF runs serially). The solvent adds one
# potential-integral pass per coupled-perturbed iteration; the target is a solvated run within 1.5
# times the gas-phase run. One row per molecule:
#   gas, pcm    wall seconds of the whole run
#   gresp, presp  wall seconds of the response part (from the TDHF title to the end)
#   git, pit    coupled-perturbed iterations of the static alpha_zz (a change of the iteration
#               count is a change of the problem, not of the cost per iteration)
#   ratio       pcm / gas for the whole run; rratio for the response part
#   load        the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --freq W         the photon energy in hartree (default 0.0428)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water pnitroaniline).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= freq=0.0428
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --freq) freq=$2; shift 2;;
    -h|--help) sed -n '2,19p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water pnitroaniline
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"

# deck MOLFILE PCM: the TDHF deck on standard output; PCM 1 puts the molecule in water.
deck() {
  echo " \$CONTRL SCFTYP=RHF RUNTYP=TDHF UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM MWORDS=50 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF NCONV=8 \$END"
  [ "$2" = 1 ] && echo " \$PCM SOLVNT=WATER IEF=3 \$END"
  echo " \$TDHF NFREQ=2 FREQ(1)=0.0,$freq INIB=2 INIG=1 BSHG=.T.
   GTHG=.F. GEFISH=.F. BEOPE=.F. BOR=.F. GIDRI=.F. GOKE=.F. \$END"
  echo " \$DATA"
  echo "$(basename "$1" .xyz) TDHF"
  echo "C1"
  mol_atoms "$1" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}

# times OUTPUT: whole-run wall seconds, response wall seconds, iterations of the static alpha_zz.
times() {
  awk '
    /TOTAL WALL CLOCK TIME=/ { w = $5 + 0 }
    /TIME-DEPENDENT HARTREE-FOCK/ && !r0 { r0 = w; seen = 1 }
    /ALPHA ZZ =/ && !it { for (i = 1; i <= NF; ++i) if ($i == "ITER.") it = $(i - 1) }
    END { printf "%.1f %.1f %d\n", w, (seen ? w - r0 : 0), it }' "$1"
}

printf "%-14s %8s %8s %8s %8s %4s %4s %6s %6s %5s\n" molecule gas pcm gresp presp git pit ratio rratio load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for v in 0 1; do
    deck "$mol" $v >"$work/${name}_$v.inp"
    (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "${name}_$v.inp" 1 \
      >"${name}_$v.out" 2>&1) || echo "$name: run $v failed (see ${name}_$v.out)" >&2
  done
  read -r g gr gi <<<"$(times "$work/${name}_0.out")"
  read -r p pr pi <<<"$(times "$work/${name}_1.out")"
  awk -v n="$name" -v g="$g" -v p="$p" -v gr="$gr" -v pr="$pr" -v gi="$gi" -v pi="$pi" \
      -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    printf "%-14s %8.1f %8.1f %8.1f %8.1f %4d %4d %6.2f %6.2f %5s\n", n, g, p, gr, pr, gi, pi,
           (g > 0 ? p / g : 0), (gr > 0 ? pr / gr : 0), load }'
done
