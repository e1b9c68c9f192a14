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
help_lines=21
source "$(dirname "$0")/pcm_common.sh"

print_header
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
      t=$(times "$out")
      [ "$solver" = ief3 ] && ntess=$(echo "$t" | cut -d" " -f4)
      if [ "$solver" = ief3-one ] && ! grep -q "STEP 1: COMPUTING MATRIX A$" "$out"; then
        echo "$name: the pool left room for three matrices; the ief3-one row is a three-matrix run" >&2
      fi
      print_row "$name" "$solver" "$np" "$t"
    done
  done
done
