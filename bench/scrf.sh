#!/usr/bin/env bash
# scrf.sh [options] [MOLECULE...]: RHF/6-31G(d) (Cartesian d) energy and gradient runs
# (RUNTYP=GRADIENT) with and without the Onsager reaction field ($SCRF DIELEC=78.39, the cavity
# radius 1.5 A beyond the atom farthest from the centroid: in a cavity smaller than the molecule
# the model's -G mu^2/2 pulls the electrons apart without bound), on 1 and 4 processes. No peer program has this model, so the reference is korvid's own
# gas-phase run of the same molecule. One row per molecule and process count:
#   scf gas, scf rf    wall seconds of the SCF step (and its iterations) without and with the field
#   grad gas, grad rf  wall seconds from the end of the SCF to the end of the run (the gradient)
#   scf %, grad %      the extra time per SCF iteration and of the gradient, in per cent of the gas
#                      phase; the target is below 3
#   load               the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default glycine alaalagly).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,15p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- glycine alaalagly
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"

# radius MOLFILE: the cavity radius (angstrom).
radius() {
  mol_atoms "$1" | awk '{ x[NR] = $3; y[NR] = $4; z[NR] = $5; cx += $3; cy += $4; cz += $5 }
    END { cx /= NR; cy /= NR; cz /= NR
          for (i = 1; i <= NR; i++) { d = sqrt((x[i]-cx)^2 + (y[i]-cy)^2 + (z[i]-cz)^2); if (d > m) m = d }
          printf "%.2f", m * 0.52917724924 + 1.5 }'
}
# deck MOLFILE FIELD(0/1): the gradient deck on standard output.
deck() {
  echo " \$CONTRL SCFTYP=RHF RUNTYP=GRADIENT UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM MWORDS=50 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF NCONV=8 \$END"
  [ "$2" = 1 ] && echo " \$SCRF DIELEC=78.39 RADIUS=$(radius "$1") \$END"
  echo " \$DATA"
  echo "$(basename "$1" .xyz)"
  echo "C1"
  mol_atoms "$1" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}
# times OUTPUT: SCF seconds, iterations, gradient seconds.
times() {
  awk '
    /TOTAL WALL CLOCK TIME=/ { w = $5 + 0 }
    /RHF SCF CALCULATION/ { start = w }
    /END OF RHF CALCULATION/ { done = 1 }
    done == 1 && /TOTAL WALL CLOCK TIME=/ { stop = w; done = 2 }
    /FINAL RHF ENERGY IS/ { it = $(NF - 1) }
    END { printf "%.2f %d %.2f\n", stop - start, it, w - stop }' "$1"
}
run() { (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1); }

printf "%-10s %3s %12s %12s %9s %9s %7s %7s %5s\n" molecule np "scf gas" "scf rf" "grad gas" "grad rf" "scf %" "grad %" load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in 1 4; do
    deck "$mol" 0 >"$work/${name}_gas.inp"
    deck "$mol" 1 >"$work/${name}_rf.inp"
    run "${name}_gas" $np
    run "${name}_rf" $np
    read -r sg ig gg <<<"$(times "$work/${name}_gas.out")"
    read -r sr ir gr <<<"$(times "$work/${name}_rf.out")"
    pct=$(awk -v a="$sg" -v b="$ig" -v c="$sr" -v d="$ir" 'BEGIN { if (a > 0 && b > 0 && d > 0) printf "%.1f", 100 * ((c / d) / (a / b) - 1); else print "-" }')
    gpct=$(awk -v a="$gg" -v c="$gr" 'BEGIN { if (a > 0) printf "%.1f", 100 * (c / a - 1); else print "-" }')
    load=$(cut -d' ' -f1 /proc/loadavg)
    printf "%-10s %3d %7.2f (%2d) %7.2f (%2d) %9.2f %9.2f %7s %7s %5s\n" "$name" $np "$sg" "$ig" "$sr" "$ir" "$gg" "$gr" "$pct" "$gpct" "$load"
  done
done
