#!/usr/bin/env bash
# pcm_gradient.sh [options] [MOLECULE...]: RHF/6-31G(d) gradients in water with the continuum
# model: the variable-tessera-number gradient of the default iterative C-PCM (IEF=-10) and of the
# stored C-PCM (IEF=10), and the UX(Q) gradient of the stored C-PCM (IEF=10 IPCDER=1: the cavity
# derivatives and the charge-derivative integrals, after the gas-phase terms), at each process
# count. No peer program has these gradients, so the
# reference is korvid's own gas-phase gradient terms of the same run. One row per molecule, solver
# and count:
#   scf      wall seconds of the SCF in solvent (and its iterations)
#   solvent  wall seconds of the solvent gradient (charge-derivative integrals and pair terms, or
#            the cavity derivatives, taken with the cavity, and the integrals for UX(Q))
#   gas      wall seconds of the one- and two-electron gradient
#   ratio    solvent / gas; the target is 0.5 or below for the peptide at 4 processes
#   nts      tesserae of the cavity
#   load     the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 4"    process counts (default "1 4")
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water glycine alaalagly; the peptide files come
# from bench/molecules/make_peptides.py).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
help_lines=18
source "$(dirname "$0")/pcm_common.sh"

# The wall clock is the running total of each step's timing line: the SCF from its banner to the
# line after its end, the solvent gradient up to the line after its closing message, the gas-phase
# terms from there to the line after the two-electron gradient.
grad_times() {
  awk '
    /TOTAL WALL CLOCK TIME=/ {
      w = $5 + 0
      if (want == "area") a1 = w
      if (want == "sep") a2 = w
      if (want == "scf") s1 = w
      if (want == "solvent") t1 = w
      if (want == "gas") t2 = w
      want = ""
    }
    /RHF SCF CALCULATION/ { s0 = w }
    /END OF RHF CALCULATION/ { want = "scf" }
    /FINAL RHF ENERGY IS/ { it = $(NF - 1) }
    /DONE WITH PCM CONTRIBUTION TO GRADIENT/ { t0 = w; want = "solvent" }
    /END OF 2-ELECTRON GRADIENT/ { want = "gas" }
    /DONE WITH IEF CONTRIBUTION TO GRADIENT/ { uxq = 1; want = "solvent" }
    /TOTAL NUMBER OF TESSERAE=/ { nts = $NF }
    /DONE AREA SCALING/ { want = "area" }
    /DONE CHECKING SEPARATION/ { want = "sep" }
    END {
      # UX(Q) runs after the gas-phase terms: those from the SCF to the two-electron gradient. Its
      # cavity derivatives are taken with the cavity, between the area scaling and the separation
      # check, and count with the solvent terms.
      if (uxq) printf "%.1f %d %.1f %.1f %d\n", s1 - s0, it, t1 - t2 + a2 - a1, t2 - s1, nts
      else printf "%.1f %d %.1f %.1f %d\n", s1 - s0, it, t1 - t0, t2 - t1, nts
    }' "$1"
}

printf "%-10s %-8s %3s %8s %4s %8s %8s %6s %6s %5s\n" molecule solver np scf it solvent gas ratio nts load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for ief in -10 10 uxq; do
    if [ "$ief" = uxq ]; then
      pcm_deck "$mol" 10 | sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/; s/^ \$DATA$/ $PCMGRD IPCDER=1 $END\n $DATA/' \
        >"$work/${name}_$ief.inp"
    else
      pcm_deck "$mol" "$ief" | sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' >"$work/${name}_$ief.inp"
    fi
    for np in $procs; do
      out=$work/${name}_${ief}_np$np.out
      (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "${name}_$ief.inp" "$np" >"$out" 2>&1)
      read -r scf it solv gas nts <<<"$(grad_times "$out")"
      awk -v n="$name" -v s="$(case $ief in -10) echo C-PCM-it;; 10) echo C-PCM;; *) echo UX-Q;; esac)" -v np="$np" -v a="$scf" -v i="$it" \
          -v b="$solv" -v c="$gas" -v t="$nts" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        printf "%-10s %-8s %3d %8.1f %4d %8.1f %8.1f %6.2f %6d %5s\n", n, s, np, a, i, b, c, (c > 0 ? b / c : 0), t, load }'
    done
  done
done
