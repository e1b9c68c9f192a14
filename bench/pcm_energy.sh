#!/usr/bin/env bash
# pcm_energy.sh [options] [MOLECULE...]: RHF/6-31G(d) single points in water with the continuum
# model, the default iterative C-PCM (IEF=-10) and the stored C-PCM matrix (IEF=10), at each
# process count. No peer program has this model, so the reference is korvid's own gas-phase SCF,
# which RUNTYP=ENERGY computes first in the same run. One row per molecule, solver and count:
#   gas      wall seconds of the gas-phase SCF (and its iterations)
#   cavity   wall seconds of the cavity (spheres, tessellation) and its tessera count
#   setup    wall seconds of the rest of the set-up (response matrix, integrals, nuclear charges)
#   solv     wall seconds of the SCF in solvent (and its iterations)
#   pcm/it   the extra wall seconds per iteration: solv/iterations - gas/iterations
#   ratio    solv / gas; the target is 1.5 or below for the peptide at 4 processes (default solver)
#   load     the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 4"    process counts (default "1 4")
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water glycine alaalagly; the peptide files come
# from bench/molecules/make_peptides.py).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
help_lines=19
source "$(dirname "$0")/pcm_common.sh"

print_header
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for ief in -10 10; do
    pcm_deck "$mol" "$ief" >"$work/${name}_$ief.inp"
    for np in $procs; do
      out=$work/${name}_${ief}_np$np.out
      (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "${name}_$ief.inp" "$np" >"$out" 2>&1)
      t=$(times "$out")
      print_row "$name" "$( [ "$ief" = -10 ] && echo C-PCM-it || echo C-PCM)" "$np" "$t"
    done
  done
done
