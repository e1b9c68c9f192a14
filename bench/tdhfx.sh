#!/usr/bin/env bash
# tdhfx.sh [options] [MOLECULE...]: RUNTYP=TDHFX of RHF/6-31G(d) (Cartesian d, bohr) on one process
# with stored integrals, beside RUNTYP=TDHF of the same molecule and nwchem's TDHF polarizability.
# Rows, one per molecule:
#   korvid TDHFX:  three runs, each its whole wall time: ALPHA w; BETA w w (second-harmonic
#                  generation, which solves alpha(w) first); GAMMA w w w (third-harmonic
#                  generation, which solves alpha(w) and beta(w, w) first)
#   korvid TDHF:   INIB=2 INIG=1 at the static point and at w (alpha, the iterative and
#                  non-iterative beta passes, gamma), and INIB=0 INIG=0 (alpha alone)
#   nwchem:        dft with xc hfexch 1.0, property response 1 w, cphf:thresh the CONV of the
#                  korvid runs, one process
# Ratios: TDHFX alpha / nwchem (whole runs) and TDHFX gamma / TDHF INIB=2 INIG=1 (whole runs).
# CONV (TDHFX) and ATOL = BTOL (TDHF) are 1E-5.
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --freq W         the photon energy in hartree (default 0.0656)
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene: 102 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= nwchem=1 freq=0.0656
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    --freq) freq=$2; shift 2;;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# korvid_tdhfx MOLFILE CARD: the TDHFX deck with one request card after CONV.
korvid_tdhfx() {
  korvid_deck "$1" "TDHFX BENCHMARK" diis huckel "" 400 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF RUNTYP=TDHFX/; s/^ \\\$GUESS/ \$TDHFX\n CONV 1.0E-5\n $2\n \$END\n \$GUESS/"
}
# korvid_tdhf MOLFILE KIND: RUNTYP=TDHF, KIND all (INIB=2 INIG=1) or alpha.
korvid_tdhf() {
  local tdhf=" \$TDHF NFREQ=2 FREQ(1)=0.0,$freq \$END"
  [ "$2" = all ] && tdhf=" \$TDHF INIB=2 INIG=1 NFREQ=2 FREQ(1)=0.0,$freq \$END"
  korvid_deck "$1" "TDHF BENCHMARK" diis huckel "" 400 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF RUNTYP=TDHF/; s/^ \\\$GUESS/$tdhf\n \$GUESS/"
}
nwchem_tdhf() {
  nwchem_631gs_start tdhfx "$1"
  cat <<EON
dft
  xc hfexch 1.0
  convergence energy 1e-10 density 1e-8
end
task dft energy
set cphf:thresh 1.0d-5
property
  response 1 $freq
end
task dft property
EON
}
run_korvid() {
  timed bash -c "cd '$1' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '$2.inp' 1 >'$2.out' 2>'$2.err'"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null); w = $freq a.u.; one process"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s | %7s %7s %7s | %7s %7s | %7s | %12s %12s %5s\n' molecule "alpha" "beta" "gamma" "TDHF all" \
  "TDHF a" nwchem "alpha/nwchem" "gamma/TDHF" load
for name in "$@"; do
  mol=$bench_root/bench/molecules/$name.xyz
  dir=$work/$name
  mkdir -p "$dir"
  korvid_tdhfx "$mol" "ALPHA $freq" >"$dir/alpha.inp"
  run_korvid "$dir" alpha; ta=$ELAPSED
  korvid_tdhfx "$mol" "BETA $freq $freq" >"$dir/beta.inp"
  run_korvid "$dir" beta; tb=$ELAPSED
  korvid_tdhfx "$mol" "GAMMA $freq $freq $freq" >"$dir/gamma.inp"
  run_korvid "$dir" gamma; tg=$ELAPSED
  korvid_tdhf "$mol" all >"$dir/tdhf_all.inp"
  run_korvid "$dir" tdhf_all; tall=$ELAPSED
  korvid_tdhf "$mol" alpha >"$dir/tdhf_alpha.inp"
  run_korvid "$dir" tdhf_alpha; talpha=$ELAPSED
  nt=-
  if [ "$nwchem" = 1 ]; then
    nwchem_tdhf "$mol" >"$dir/$name.nw"
    timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe --bind-to none -np 1 nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
    nt=$ELAPSED
  fi
  printf '%-9s | %7s %7s %7s | %7s %7s | %7s | %12s %12s %5s\n' "$name" "$ta" "$tb" "$tg" "$tall" "$talpha" "$nt" \
    "$(ratio "$ta" "$nt")" "$(ratio "$tg" "$tall")" "$(cut -d' ' -f1 /proc/loadavg)"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
