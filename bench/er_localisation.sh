#!/usr/bin/env bash
# er_localisation.sh [options] [MOLECULE...]: Edmiston-Ruedenberg localisation of the valence
# orbitals after an RHF/6-31G(d) (Cartesian d) SCF, the sweeps timed apart from the integral
# transformation that feeds them. No peer here has the energy criterion, so psi4's Boys Localizer
# on the same valence orbitals is printed beside it for scale. One row per molecule: the basis
# functions and orbitals localised, the CPU seconds of korvid's transformation (its step timer
# after "END OF INTEGRAL TRANSFORMATION"), of the localisation after it (reading the integrals,
# the sweeps, the Fock matrix, print and punch: the step timer after "DONE WITH ENERGY
# LOCALIZATION"), the rotations made, the final D, psi4's Boys seconds (Localizer.build and
# localize), the ratio sweeps/transformation (the target is below 1) and the one-minute load.
#   korvid: korvid-run on one process, LOCAL=RUEDNBRG with the default $LOCAL (cores kept out,
#           CVGLOC 1E-6)
#   psi4:   one thread, scf_type direct, Localizer BOYS on the valence orbitals, local_convergence 1e-12
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water10 hexadecane).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water10 hexadecane
bench_need_binaries "$build" || exit 2
bench_workdir "$keep"

printf '%-12s %5s %5s %10s %10s %9s %14s %10s %7s %6s\n' molecule nbf nloc trans_s sweeps_s rotations final_D psi4boys_s sw/tr load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -f "$mol" ] || { echo "no molecule $mol" >&2; continue; }
  korvid_deck "$mol" "$name RHF/6-31G(d) RUEDNBRG" default huckel "" 200 |
    sed 's/RUNTYP=ENERGY/LOCAL=RUEDNBRG/' >"$work/$name.inp"  # the card keeps to 80 columns
  (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD="$build" "$bench_root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1)
  tt=$(awk '/END OF INTEGRAL TRANSFORMATION/ {getline; print $5; exit}' "$work/$name.out")
  st=$(awk '/DONE WITH ENERGY LOCALIZATION/ {getline; print $5; exit}' "$work/$name.out")
  rot=$(awk '/TOTAL PAIR ROTATIONS REQUIRED/ {print $1; exit}' "$work/$name.out")
  d=$(awk '/DIAGONAL SUM D=/ {v = $NF} END {print v}' "$work/$name.out")
  nloc=$(awk '/THIS LOCALIZATION HAS/ {print $4 - $8; exit}' "$work/$name.out")
  nbf=$(korvid_nbf "$work/$name.out")
  psi4_input "$mol" direct 2 | sed '$d' >"$work/$name.psi"
  cat >>"$work/$name.psi" <<'EOP'
set local_convergence 1e-12
set local_maxiter 1000
e, w = energy('scf', return_wfn=True)
import time, numpy as np
na = w.nalpha(); nc = sum(1 for a in range(w.molecule().natom()) if w.molecule().Z(a) > 2)
C = core.Matrix.from_array(np.asarray(w.Ca())[:, nc:na])
t0 = time.process_time()
loc = core.Localizer.build('BOYS', w.basisset(), C)
loc.localize()
t1 = time.process_time()
core.print_out("ERBENCH %.3f\n" % (t1 - t0))
EOP
  run_psi4 "$work" "$name.psi" "$name.psiout" 1
  pt=$(awk '/^ERBENCH/ {print $2}' "$work/$name.psiout")
  ratio=$(awk -v a="${st:-0}" -v b="${tt:-0}" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
  printf '%-12s %5s %5s %10s %10s %9s %14s %10s %7s %6s\n' "$name" "${nbf:-?}" "${nloc:-?}" "${tt:-?}" "${st:-?}" \
    "${rot:-?}" "${d:-?}" "${pt:-?}" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
done
