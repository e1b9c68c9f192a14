#!/usr/bin/env bash
# pcm_nonel.sh [options] [MOLECULE...]: the cost of the cavitation (ICAV=1) and dispersion-
# repulsion (IDISP=1) terms in an RHF/6-31G(d) gradient in water (default iterative C-PCM), at
# each process count. The terms' energies are formed on a fast cavity before the SCF and their
# forces by finite differences of that cavity (6 NAT rebuilds) inside the solvent gradient; the
# same gradient without the two terms is run beside, and the difference of the two solvent-
# gradient stages is the forces' share. One row per molecule and count:
#   total    wall seconds of the whole gradient run with the terms
#   energy   wall seconds of the terms' energies before the SCF
#   forces   wall seconds of their forces (solvent-gradient stage with minus without the terms)
#   bare     wall seconds of the same gradient without the two terms
#   share    (total - bare) / total, the terms' whole share of the run; the target is below 0.10
#            for the peptide at 4 processes
#   load     the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 4"    process counts (default "1 4")
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default glycine alaalagly; the peptide files come from
# bench/molecules/make_peptides.py).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
help_lines=19
source "$(dirname "$0")/pcm_common.sh"
[ "$*" = "water glycine alaalagly" ] && set -- glycine alaalagly

# stages OUTPUT: the whole run, the terms' energies (from the end of the integrals to the line
# after "DONE DISPERSION-REPULSION ENERGY") and the solvent-gradient stage, wall seconds.
stages() {
  awk '
    /TOTAL WALL CLOCK TIME=/ { w = $5 + 0; if (want == "e") e1 = w; if (want == "g") g1 = w; want = "" }
    /END OF TWO-ELECTRON INTEGRALS/ && !e0 { want0 = 1 }
    want0 && /TOTAL WALL CLOCK TIME=/ { e0 = w; want0 = 0 }
    /DONE DISPERSION-REPULSION ENERGY/ { e1 = w }
    /END OF PROPERTY EVALUATION/ { p = 1 }
    p && /TOTAL WALL CLOCK TIME=/ { g0 = w; p = 0 }
    /DONE WITH PCM CONTRIBUTION TO GRADIENT/ { want = "g" }
    END { printf "%.1f %.1f %.1f\n", w, (e1 > e0 ? e1 - e0 : 0), g1 - g0 }' "$1"
}

printf "%-10s %3s %8s %8s %8s %8s %6s %5s\n" molecule np total energy forces bare share load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  pcm_deck "$mol" -10 | sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/; s/IEF=-10/IEF=-10 ICAV=1 IDISP=1/' >"$work/${name}_nel.inp"
  pcm_deck "$mol" -10 | sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' >"$work/${name}_bare.inp"
  for np in $procs; do
    for v in nel bare; do
      (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "${name}_$v.inp" "$np" \
        >"${name}_${v}_np$np.out" 2>&1)
    done
    read -r tot en gn <<<"$(stages "$work/${name}_nel_np$np.out")"
    read -r totb _ gb <<<"$(stages "$work/${name}_bare_np$np.out")"
    awk -v n="$name" -v np="$np" -v t="$tot" -v e="$en" -v a="$gn" -v b="$gb" -v tb="$totb" \
        -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN { f = a - b; if (f < 0) f = 0
      printf "%-10s %3d %8.1f %8.1f %8.1f %8.1f %6.3f %5s\n", n, np, t, e, f, tb, (t > 0 ? (t - tb) / t : 0), load }'
  done
done
