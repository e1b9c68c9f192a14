#!/usr/bin/env bash
# svp.sh [options] [MOLECULE...]: RHF/6-31G(d) single points with the SS(V)PE continuum on the
# default isodensity cavity (0.001 e/bohr**3, SS(V)PE charges) at 110 and 590 Lebedev points, with
# the pool large enough for the surface matrices in core and then with a small pool (the drivers
# keep one matrix, or go to the work files), beside the gas-phase SCF of the same molecule. No peer
# program has this model, so the reference is korvid's own gas-phase SCF. The model runs on one
# process. One row per molecule, grid and memory:
#   gas      wall seconds of the gas-phase SCF (and its iterations)
#   solv     wall seconds of the SCF in solvent (and its iterations)
#   svp/it   the extra wall seconds per iteration: solv/iterations - gas/iterations
#   ratio    solv / gas; the target is 2 or below for the peptide on 590 points
#            (a run that stops, e.g. at the single-centre check of the contour, shows "stopped")
#   layout   the surface-matrix layout the drivers chose (2 in core, 1 in core, files)
#   memory   large or small; a star (large*) marks the rerun of a stopped row with NDRCAV=1
#            ICVICK=0 (radial derivative from the density gradient, no single-centre check)
#   load     the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water glycine alaalagly).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,20p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water glycine alaalagly
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"

# svp_deck MOLFILE "SVP WORDS" "SYSTEM WORDS": the deck on standard output (no $SVP when empty).
svp_deck() {
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM $3 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF NCONV=8 \$END"
  [ -n "$2" ] && echo " \$SVP $2 \$END"
  echo " \$DATA"
  echo "$(basename "$1" .xyz)"
  echo "C1"
  mol_atoms "$1" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}

# scf OUTPUT: wall seconds of the SCF step and its iterations.
scf() {
  awk '
    /TOTAL WALL CLOCK TIME=/ { w = $5 + 0 }
    /RHF SCF CALCULATION/ { start = w }
    /END OF RHF CALCULATION/ { done = 1 }
    done == 1 && /TOTAL WALL CLOCK TIME=/ { stop = w; done = 2 }
    /FINAL RHF ENERGY IS/ { it = $(NF - 1) }
    END { printf "%.1f %d\n", stop - start, it }' "$1"
}
layout() {
  if grep -q "FORCE OUT OF CORE" "$1"; then echo files
  elif grep -q "A SECOND NCAV\*NCAV MATRIX" "$1"; then echo "1 in core"
  else echo "2 in core"; fi
}
run() { (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1); }

printf "%-10s %5s %-6s %8s %4s %8s %4s %8s %6s %-10s %5s\n" molecule grid memory gas it solv it svp/it ratio layout load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  svp_deck "$mol" "" "MWORDS=50" >"$work/${name}_gas.inp"
  run "${name}_gas"
  read -r gas git <<<"$(scf "$work/${name}_gas.out")"
  used=$(awk '/WORDS OF DYNAMIC MEMORY USED/ { print $1; exit }' "$work/${name}_gas.out")
  for grid in 110 590; do
    for mem in large small; do
      [ $grid = 110 ] && [ $mem = small ] && continue
      words="MWORDS=50"
      [ $mem = small ] && words="MWORDS=0 MEMORY=$((used + grid * grid + 100000))"
      d=${name}_${grid}_$mem
      svp_deck "$mol" "NPTLEB=$grid" "$words" >"$work/$d.inp"
      run "$d"
      label=$mem
      if ! grep -q "FINAL RHF ENERGY IS" "$work/$d.out"; then
        printf "%-10s %5d %-6s %8.1f %4d %8s %4s %8s %6s %-10s %5s\n" "$name" "$grid" "$mem" "$gas" "$git" stopped - - - \
          "$(grep -m1 -o 'SINGLE CENTER\|MAXIT EXCEEDED FINDING\|NOT ENOUGH MEMORY' "$work/$d.out" | head -1 | cut -c1-10)" \
          "$(cut -d' ' -f1 /proc/loadavg)"
        # A surface that is not star-shaped from the centre stops the search or its check; the cost
        # of the step is still measured with the analytic radial derivative and the check off.
        grep -q "SINGLE CENTER\|MAXIT EXCEEDED FINDING" "$work/$d.out" || continue
        d=${d}_nock label=$mem*
        svp_deck "$mol" "NPTLEB=$grid NDRCAV=1 ICVICK=0" "$words" >"$work/$d.inp"
        run "$d"
        grep -q "FINAL RHF ENERGY IS" "$work/$d.out" || continue
      fi
      read -r solv sit <<<"$(scf "$work/$d.out")"
      awk -v n="$name" -v gr="$grid" -v m="$label" -v g="$gas" -v gi="$git" -v v="$solv" -v vi="$sit" \
          -v lay="$(layout "$work/$d.out")" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        per = (vi > 0 && gi > 0) ? v / vi - g / gi : 0
        r = g > 0 ? v / g : 0
        printf "%-10s %5d %-6s %8.1f %4d %8.1f %4d %8.2f %6.2f %-10s %5s\n", n, gr, m, g, gi, v, vi, per, r, lay, load }'
    done
  done
done
