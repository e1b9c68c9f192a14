#!/usr/bin/env bash
# qfmm_grad.sh [--build DIR] [--keep DIR] [--no-peers] [icosane tetracontane ...]
# RHF/6-31G(d) (Cartesian d, bohr) analytic gradients of all-trans linear alkanes on one process:
# korvid's direct SCF and gradient with the quantum fast multipole method ($INTGRL QFMM=.TRUE.,
# $FMM ITGERR=10) beside korvid's exact-integral direct SCF and gradient and nwchem's direct SCF
# gradient (semidirect memsize 0 filesize 0, task scf gradient). Convergence 1e-8 in each
# program's own measure. Prints wall times (SCF and gradient together), the ratios QFMM / nwchem
# and QFMM / exact, the largest gradient difference QFMM - exact, and the growth of each column.
#   target: QFMM / nwchem below 1 at C40H82.
# nwchem runs unbound (mpirun --bind-to none), so it stays on the cores the caller gives the script.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs=1 keep= peers=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-peers) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,8p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(icosane tetracontane)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
pause=2.0
mpi_root=; [ "$(id -u)" = 0 ] && mpi_root=--allow-run-as-root
less_pause() { awk -v a="$1" -v p="$pause" 'BEGIN {printf "%.2f", a - p}'; }

nwchem_input() {
  cat <<EON
start bench
memory 2000 mb
geometry units bohr noautoz nocenter noautosym
$(mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
 * library 6-31G*
end
scf
 semidirect memsize 0 filesize 0
 thresh 1e-8
 maxiter 200
end
task scf gradient
EON
}
nwchem_energy() { awk '/Total SCF energy =/ {print $5; exit}' "$1"; }
# Largest |difference| of the punched gradients of two korvid runs.
grad_diff() {
  awk 'FNR == 1 {f++; n = 0; on = 0} /^ \$GRAD/ {on = 1; getline; next} on && /^ \$END/ {on = 0}
       on {for (k = 3; k <= 5; k++) {n++; if (f == 1) a[n] = $k; else {d = a[n] - $k; if (d < 0) d = -d;
           if (d > m) m = d}}} END {printf "%.1e", m}' "$1" "$2"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %4s | %9s %9s %9s | %7s %7s | %s\n' molecule nbf qfmm exact nwchem q/nw q/exact \
  'max |g(qfmm) - g(exact)|, iterations (qfmm exact) and energies (qfmm exact nwchem)'
prev_q= prev_e= prev_n=
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  dir=$work/$name; mkdir -p "$dir"
  korvid_deck "$mol" "$name RHF/6-31G(D)" default huckel "DIRSCF=.TRUE." 200 |
    sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' >"$dir/exact.inp"
  sed 's/^ \$DATA/ $INTGRL QFMM=.TRUE. $END\n $FMM ITGERR=10 $END\n $DATA/' "$dir/exact.inp" >"$dir/qfmm.inp"
  for mode in qfmm exact; do
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$mode.inp" 1 \
       >"$mode.out" 2>"$mode.err"; echo "$ELAPSED" >"$mode.time")
  done
  tq=$(less_pause "$(cat "$dir/qfmm.time")") te=$(less_pause "$(cat "$dir/exact.time")") tn=-
  if [ "$peers" = 1 ]; then
    nwchem_input "$mol" >"$dir/scf.nw"
    (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --bind-to none -np 1 nwchem scf.nw \
       >scf.nwout 2>&1; echo "$ELAPSED" >n.time)
    tn=$(cat "$dir/n.time")
  fi
  rq=$(awk -v a="$tq" -v b="$tn" 'BEGIN {if (b == "-" || b == 0) print "-"; else printf "%.2f", a / b}')
  re=$(awk -v a="$tq" -v b="$te" 'BEGIN {printf "%.2f", a / b}')
  printf '%-13s %4s | %9s %9s %9s | %7s %7s | %s  %s %s  %s %s %s\n' "$name" "$(korvid_nbf "$dir/exact.out")" \
    "$tq" "$te" "$tn" "$rq" "$re" "$(grad_diff "$dir/qfmm.dat" "$dir/exact.dat")" "$(korvid_iters "$dir/qfmm.out")" "$(korvid_iters "$dir/exact.out")" \
    "$(korvid_energy "$dir/qfmm.out")" "$(korvid_energy "$dir/exact.out")" \
    "$([ "$peers" = 1 ] && nwchem_energy "$dir/scf.nwout")"
  if [ -n "$prev_q" ]; then
    printf '%-13s growth from the previous molecule: qfmm x%s, exact x%s%s\n' "" \
      "$(awk -v a="$tq" -v b="$prev_q" 'BEGIN {printf "%.2f", a / b}')" \
      "$(awk -v a="$te" -v b="$prev_e" 'BEGIN {printf "%.2f", a / b}')" \
      "$([ "$peers" = 1 ] && awk -v a="$tn" -v b="$prev_n" 'BEGIN {printf ", nwchem x%.2f", a / b}')"
  fi
  prev_q=$tq prev_e=$te prev_n=$tn
done
