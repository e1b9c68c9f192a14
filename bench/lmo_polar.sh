#!/usr/bin/env bash
# lmo_polar.sh [options] [MOLECULE...]: the localized-orbital polarisabilities of an RHF/6-31G(d)
# (Cartesian d) molecule on one process, korvid against psi4's static RHF polarisability on the
# same molecule and bohr geometry. Prints one row per molecule: basis functions, rotations, the
# wall seconds of korvid's static step (POLDCM: the MO transformation, -A-, the solve and the
# partition), of its twelve imaginary frequencies (POLDYN with the twelve frequencies of a fragment
# potential) per frequency, psi4's static polarisability step, korvid's static ratio to psi4, the
# per-frequency share of korvid's static step, and the one-minute load average at the end.
#   korvid: korvid-run, one process, LOCAL=BOYS, $LOCAL POLDYN (the static step always comes first,
#           from the sliced orbital Hessian when POLDYN is on); the step times are the wall-clock
#           differences of the timing lines around "COUPLED-PERTURBED CLOSED SHELL HARTREE-FOCK",
#           ".... DONE WITH STATIC POLARIZABILITY ...." and "DONE WITH CPHF CONTRIBUTIONS"
#   psi4:   one thread, scf_type pk, properties('scf', properties=['dipole_polarizabilities'])
#           less a plain energy('scf') of the same molecule (properties runs its own SCF)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water10: 190 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,19p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water10
bench_need_binaries "$build" || exit 2
bench_workdir "$keep"
freqs="0.002791642925469761,0.015106644820649056,0.03900169130663191,0.07799610240637378,0.13865052123704474,0.23322270336224604,0.38589725057860363,0.6491140400845008,1.1539038134378017,2.307592234716658,5.957643213864424,32.239080141259585"

printf '%-12s %5s %6s %10s %12s %10s %8s %8s %6s\n' molecule nbf nrot static_s per_freq_s psi4_s k/psi4 freq/st load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -f "$mol" ] || { echo "no molecule $mol" >&2; continue; }
  korvid_deck "$mol" "$name RHF/6-31G(d) LMO POLARISABILITIES" default huckel "" 400 |
    sed 's/ \$CONTRL SCFTYP=RHF/ $CONTRL SCFTYP=RHF LOCAL=BOYS/' >"$work/$name.inp"
  # Cards are read to column 80: three frequencies a card.
  { echo ' $LOCAL POLDYN=.TRUE. NDPFRQ=12'
    echo "$freqs" | tr ',' '\n' | awk '{f[NR] = $1} END {for (i = 1; i <= NR; i += 3) {
      printf "  DPFREQ(%d)=%s", i, f[i]; for (j = i + 1; j < i + 3 && j <= NR; j++) printf ",%s", f[j]; print ""}}'
    echo ' $END'; } >>"$work/$name.inp"
  (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD="$build" "$bench_root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1)
  read -r ks kf < <(awk '
    /TOTAL WALL CLOCK TIME=/ {w = $5}
    /COUPLED-PERTURBED CLOSED SHELL HARTREE-FOCK/ && !t0 {t0 = w}
    /DONE WITH STATIC POLARIZABILITY/ {st = 1; next}
    st == 1 && /TOTAL WALL CLOCK TIME=/ {t1 = w; st = 2}
    /DONE WITH CPHF CONTRIBUTIONS/ {fin = 1; next}
    fin == 1 && /TOTAL WALL CLOCK TIME=/ {t2 = w; fin = 2}
    END {if (t1 && t2) printf "%.1f %.2f\n", t1 - t0, (t2 - t1) / 12; else print "- -"}' "$work/$name.out")
  nbf=$(korvid_nbf "$work/$name.out")
  nrot=$(awk '/THE CPHF HAS/ {print $4; exit}' "$work/$name.out")
  psi4_input "$mol" pk 8 | sed '$d' >"$work/$name.psi"
  cat >>"$work/$name.psi" <<'EOP'
import time
t0 = time.time()
energy('scf')
t1 = time.time()
properties('scf', properties=['dipole_polarizabilities'])
t2 = time.time()
core.print_out("POLARBENCH %.2f\n" % ((t2 - t1) - (t1 - t0)))
EOP
  run_psi4 "$work" "$name.psi" "$name.psiout" 1
  pt=$(awk '/^POLARBENCH/ {print $2}' "$work/$name.psiout")
  ratio=$(awk -v a="$ks" -v b="${pt:-0}" 'BEGIN {if (b > 0 && a != "-") printf "%.2f", a / b; else print "-"}')
  share=$(awk -v a="$ks" -v b="$kf" 'BEGIN {if (a > 0 && b != "-") printf "%.2f", b / a; else print "-"}')
  printf '%-12s %5s %6s %10s %12s %10s %8s %8s %6s\n' "$name" "${nbf:-?}" "${nrot:-?}" "$ks" "$kf" "${pt:-?}" "$ratio" \
    "$share" "$(cut -d' ' -f1 /proc/loadavg)"
done
