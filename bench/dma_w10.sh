#!/usr/bin/env bash
# Times the distributed multipole analysis of (H2O)10 RHF/6-31G(d) (ATOMS and BONDS points) beside
# its SCF, from the step-timer lines of one run. Usage: bench/dma_w10.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$(mktemp -d)}
mkdir -p "$dir" && cd "$dir"
{
  echo ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END'
  echo ' $SYSTEM MEMORY=20000000 $END'
  echo ' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END'
  printf ' $STONE\n\n ATOMS\n BONDS\n $END\n'
  printf ' $DATA\n(H2O)10\nC1\n'
  for w in 0 1 2 3 4 5 6 7 8 9; do
    awk -v w="$w" 'BEGIN { x = 5.5 * w; y = 3.0 * (w % 2);
      printf "O 8.0 %.4f %.12f -0.188972598772\n", x, y;
      printf "H 1.0 %.4f %.12f 0.944862993861\n", x, y + 1.417294490791;
      printf "H 1.0 %.4f %.12f 0.944862993861\n", x, y - 1.417294490791 }'
  done
  echo ' $END'
} > w10.inp
KORVID_NO_BUILD=1 "$root/korvid-run" w10.inp > w10.out 2>&1
# The step before FINAL RHF ENERGY is the SCF; the step after TOTAL ELECTRON CHARGE is the analysis.
awk '/STEP CPU TIME/ { last = $5 } /TIME TO SOLVE SCF/ { scf_next = 1 }
     scf_next && /STEP CPU TIME/ { scf = $5; scf_next = 0 }
     /TOTAL ELECTRON CHARGE/ { dma_next = 1 }
     dma_next && /STEP CPU TIME/ { dma = $5; dma_next = 0 }
     END { printf "SCF step %s s, $STONE step %s s, ratio %.3f\n", scf, dma, dma / scf }' w10.out
