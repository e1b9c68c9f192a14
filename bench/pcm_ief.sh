#!/usr/bin/env bash
# pcm_ief.sh [options] [MOLECULE...]: RHF/6-31G(d) single points in water with the IEF-PCM: the
# stored matrix built with three matrices (IEF=3, a large pool), with one matrix (IEF=3, a pool too
# small for three) and the iterative IEF-PCM (IEF=-3), beside the iterative C-PCM (IEF=-10), at
# each process count. One row per molecule, solver and count:
#   gas      wall seconds of the gas-phase SCF (and its iterations)
#   cavity   wall seconds of the cavity (spheres, tessellation) and its tessera count
#   setup    wall seconds of the rest of the set-up: for IEF=3 the matrix build and inversion, the
#            potential integrals and the nuclear charges
#   solv     wall seconds of the SCF in solvent (and its iterations)
#   pcm/it   the extra wall seconds per iteration: solv/iterations - gas/iterations
#   ratio    solv / gas
#   load     the one-minute load average at the end of the row (the machine may be shared)
# Targets: the IEF=3 set-up at 4 processes at least 2.5 times faster than at 1 on the peptide, and
# the SCF in solvent of IEF=-3 within 1.2 times that of IEF=-10.
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 4"    process counts (default "1 4")
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water glycine alaalagly).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
build=$bench_root/build procs="1 4" keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --procs) procs=$2; shift 2;;
    --keep) keep=$2; shift 2;;
    -h|--help) sed -n '2,21p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water glycine alaalagly
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -z "$keep" ] && trap 'rm -rf "$work"' EXIT

# pcm_deck MOLFILE IEF [SYSTEM WORDS]: the deck on standard output.
pcm_deck() {
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM ${3:-MWORDS=50} \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$PCM SOLVNT=WATER IEF=$2 \$END"
  echo " \$DATA"
  echo "$(basename "$1" .xyz) IN WATER"
  echo "C1"
  mol_atoms "$1" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}

# times OUTPUT: gas-SCF wall, gas iterations, cavity wall, tesserae, set-up wall, solvent-SCF wall,
# solvent iterations. The wall clock is the running total of each step's timing line.
times() {
  awk '
    /TOTAL WALL CLOCK TIME=/ { w = $5 + 0 }
    /RHF SCF CALCULATION/ { start[++nscf] = w }
    /END OF RHF CALCULATION/ { stop[nscf] = -1 }
    stop[nscf] == -1 && /TOTAL WALL CLOCK TIME=/ { stop[nscf] = w }
    /FINAL RHF ENERGY IS/ { it[nscf] = $(NF - 1) }
    /---- POLARISABLE CONTINUUM MODEL ----/ { cav0 = w }
    /DONE GENERATING CAVITY/ { cavdone = 1 }
    cavdone == 1 && /TOTAL WALL CLOCK TIME=/ { cav1 = w; cavdone = 2 }
    /TOTAL NUMBER OF TESSERAE=/ { nts = $NF }
    END { printf "%.1f %d %.1f %d %.1f %.1f %d\n", stop[1] - start[1], it[1], cav1 - cav0, nts,
                 start[2] - cav1, stop[2] - start[2], it[2] }' "$1"
}

printf "%-10s %-8s %3s %8s %4s %8s %6s %8s %8s %4s %8s %6s %5s\n" molecule solver np gas it cavity nts setup \
  solv it pcm/it ratio load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for solver in ief3 ief3-one ief-3 cpcm-it; do
    case $solver in
      ief3 | ief3-one) ief=3 ;;
      ief-3) ief=-3 ;;
      cpcm-it) ief=-10 ;;
    esac
    sys=MWORDS=50
    if [ "$solver" = ief3-one ]; then
      # A pool that holds one matrix of the tesserae but not three: the most the three-matrix run
      # used elsewhere, plus 2 N**2 (small molecules, whose matrices are small beside the rest,
      # still get the three-matrix build).
      used=$(awk '/WORDS OF DYNAMIC MEMORY USED/ && $1 > m { m = $1 } END { print m + 0 }' "$work/${name}_ief3_np1.out")
      sys="MEMORY=$((used + 2 * ntess * ntess))"
    fi
    pcm_deck "$mol" "$ief" "$sys" >"$work/${name}_$solver.inp"
    for np in $procs; do
      out=$work/${name}_${solver}_np$np.out
      (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "${name}_$solver.inp" "$np" >"$out" 2>&1)
      read -r gas git cav nts setup solv sit <<<"$(times "$out")"
      [ "$solver" = ief3 ] && ntess=$nts
      if [ "$solver" = ief3-one ] && ! grep -q "STEP 1: COMPUTING MATRIX A$" "$out"; then
        echo "$name: the pool left room for three matrices; the ief3-one row is a three-matrix run" >&2
      fi
      awk -v n="$name" -v s="$solver" -v np="$np" -v g="$gas" -v gi="$git" -v c="$cav" -v t="$nts" -v u="$setup" \
          -v v="$solv" -v vi="$sit" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        per = (vi > 0 && gi > 0) ? v / vi - g / gi : 0
        r = g > 0 ? v / g : 0
        printf "%-10s %-8s %3d %8.1f %4d %8.1f %6d %8.1f %8.1f %4d %8.2f %6.2f %5s\n", n, s,
               np, g, gi, c, t, u, v, vi, per, r, load }'
    done
  done
done
