#!/usr/bin/env bash
# lmo_vs_psi4.sh [options] [MOLECULE...]: Boys localisation of the valence orbitals after an
# RHF/6-31G(d) (Cartesian d) SCF, korvid against psi4's Localizer on the same molecule and bohr
# geometry. Prints one row per molecule: the basis functions and orbitals localised, the CPU
# seconds of korvid's localisation step (its step timer after " END OF ORBITAL LOCALIZATION"), the
# seconds psi4 spends in Localizer.build and localize, their ratio, the two final Boys sums
# (debye**2; korvid's about its centre of mass, psi4's metric about the origin, converted) and the
# one-minute load average at the end of the row.
#   korvid: korvid-run on one process, LOCAL=BOYS with the default $LOCAL (cores kept out,
#           CVGLOC 1E-6)
#   psi4:   one thread, scf_type direct, Localizer BOYS on the valence orbitals, local_convergence 1e-12
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default hexadecane: 308 functions, 49 valence orbitals).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,16p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- hexadecane
bench_need_binaries "$build" || exit 2
bench_workdir "$keep"

printf '%-12s %5s %5s %12s %12s %7s %14s %14s %6s\n' molecule nbf nloc korvid_s psi4_s ratio korvid_sum psi4_sum load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -f "$mol" ] || { echo "no molecule $mol" >&2; continue; }
  korvid_deck "$mol" "$name RHF/6-31G(d) BOYS" default huckel "" 200 |
    sed 's/ \$CONTRL SCFTYP=RHF/ $CONTRL SCFTYP=RHF LOCAL=BOYS/' >"$work/$name.inp"
  (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD="$build" "$bench_root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1)
  kt=$(awk '/END OF ORBITAL LOCALIZATION/ {getline; print $5; exit}' "$work/$name.out")
  ks=$(awk '/THE FINAL LOCALIZATION SUM IS/ {print $6; exit}' "$work/$name.out")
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
mints = core.MintsHelper(w.basisset())
S = np.asarray(mints.ao_overlap()); R = [np.asarray(x) for x in mints.ao_dipole()]
mol = w.molecule(); m = np.array([mol.mass(a) for a in range(mol.natom())])
xyz = np.array([[mol.x(a), mol.y(a), mol.z(a)] for a in range(mol.natom())]); com = m @ xyz / m.sum()
L = np.asarray(loc.L)
s = sum(np.sum(np.einsum('mi,mn,ni->i', L, Rk + com[k]*S, L)**2) for k, Rk in enumerate(R))
core.print_out("LMOBENCH %.3f %.6f\n" % (t1 - t0, 6.460574398756 * s))
EOP
  run_psi4 "$work" "$name.psi" "$name.psiout" 1
  read -r pt ps < <(awk '/^LMOBENCH/ {print $2, $3}' "$work/$name.psiout")
  ratio=$(awk -v a="${kt:-0}" -v b="${pt:-0}" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
  printf '%-12s %5s %5s %12s %12s %7s %14s %14s %6s\n' "$name" "${nbf:-?}" "${nloc:-?}" "${kt:-?}" "${pt:-?}" "$ratio" \
    "${ks:-?}" "${ps:-?}" "$(cut -d' ' -f1 /proc/loadavg)"
done
