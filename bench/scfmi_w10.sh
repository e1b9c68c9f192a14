#!/usr/bin/env bash
# SCF-MI beside the plain RHF of the same cluster: (H2O)10 RHF/6-31G(d) (190 basis functions), one
# process, stored integrals, the default (Hückel) guess. Prints the SCF step's CPU time and iterations of
# the RHF run (default converger) and of SCF-MI with the ten waters in two fragments (5 + 5) and in
# four (3 + 3 + 2 + 2), and the SCF-MI energies above the RHF one.
# Usage: bench/scfmi_w10.sh [SCRATCH_DIR] (KORVID_BUILD picks the build, as for korvid-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$(mktemp -d)}
mkdir -p "$dir" && cd "$dir"
deck() {  # deck NAME SCFMI-GROUP
  {
    echo ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END'
    echo ' $SYSTEM MEMORY=20000000 $END'
    echo ' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END'
    [ -n "$2" ] && echo " $2"
    printf ' $DATA\n(H2O)10\nC1\n'
    for w in 0 1 2 3 4 5 6 7 8 9; do
      awk -v w="$w" 'BEGIN { x = 5.5 * w; y = 3.0 * (w % 2);
        printf "O 8.0 %.4f %.12f -0.188972598772\n", x, y;
        printf "H 1.0 %.4f %.12f 0.944862993861\n", x, y + 1.417294490791;
        printf "H 1.0 %.4f %.12f 0.944862993861\n", x, y - 1.417294490791 }'
    done
    echo ' $END'
  } > "$1.inp"
  KORVID_NO_BUILD=1 "$root/korvid-run" "$1.inp" > "$1.out" 2>&1
}
deck rhf ""
deck mi2 '$SCFMI NFRAGS=2 NF(1)=25,25 MF(1)=95,95 $END'
deck mi4 '$SCFMI NFRAGS=4 NF(1)=15,15,10,10 MF(1)=57,57,38,38 $END'
# The SCF step is the timer line after the SCF's closing line.
step() {
  awk '/END OF RHF CALCULATION|DONE WITH SCF-MI CALCULATION/ { next_is = 1 }
       next_is && /STEP CPU TIME/ { print $5; exit }' "$1"
}
erhf=$(awk '/FINAL RHF ENERGY IS/ { print $5 }' rhf.out)
irhf=$(awk '/FINAL RHF ENERGY IS/ { print $7 }' rhf.out)
printf '%-22s %10s %6s %20s %14s\n' run "SCF CPU s" iters energy "above RHF"
printf '%-22s %10s %6s %20s %14s\n' "RHF" "$(step rhf.out)" "$irhf" "$erhf" ""
for r in mi2 mi4; do
  e=$(awk '/FINAL SCF-MI ENERGY=/ { print $4 }' $r.out)
  it=$(awk '/START SCF-MI CALCULATION/ { on = 1 } /FINAL SCF-MI|EXCEEDED MAXIMUM/ { on = 0 }
            on && /^ +[0-9]+ +-[0-9]+\.[0-9]+/ { n = $1 } END { print n }' $r.out)
  printf '%-22s %10s %6s %20s %14.8f\n' "SCF-MI ${r#mi} fragments" "$(step $r.out)" "$it" "$e" "$(echo "$e - $erhf" | bc -l)"
done
