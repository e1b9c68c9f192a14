#!/usr/bin/env bash
# pcm_image.sh ROOT BUILD: IMGABI=1 of $PCMITR, the potential of the density at distant tesserae
# taken from its distributed multipoles ($STONE sites at the atoms and bond midpoints) in the
# iterative C-PCM of water 6-31G(d).
# - RABI=100 A: every tessera lies within the margin of the nuclei, so the run is the run without
#   IMGABI to the last digit.
# - RABI=0: every tessera outside the box of the nuclei takes the multipole potential. The energy
#   moves from the exact one by the penetration of the density (tens of microhartree here: more
#   than 1e-7, less than 1e-4), and two processes (the tesserae dealt out in turn) give the
#   energy of one.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch pcmimage
fail=0
deck() {  # deck NAME PCMITR-WORDS
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF CONV=1.0E-8 \$END
 \$PCM SOLVNT=WATER \$END
${2:+ \$PCMITR $2 \$END}
 \$STONE

 ATOMS
 BONDS
 \$END
 \$DATA
WATER IN A CONTINUUM, THE POTENTIAL AT DISTANT TESSERAE FROM MULTIPOLES
C1
O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861
 \$END
DECK
}
deck exact ""
deck wide "IMGABI=1 RABI=100.0"
deck image "IMGABI=1 RABI=0.0"
cp image.inp image2.inp
bad='NOT AVAILABLE YET\|NaN'
deck_run exact 1 "$bad" "ERROR" "exact run"
deck_run wide 1 "$bad" "ERROR" "wide margin"
deck_run image 1 "$bad" "ERROR" "image"
deck_run image2 2 "$bad" "ERROR" "image, two processes"
final() { sed -n 's/.*FINAL RHF ENERGY IS *\([-0-9.]*\).*/\1/p' "$1.out" | tail -1; }
gap() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "") { print "none"; exit } d = a - b; if (d < 0) d = -d; printf "%.3e\n", d }'; }
within() { awk -v g="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(g != "none" && g + 0 >= lo && g + 0 <= hi) }'; }
e0=$(final exact)
g=$(gap "$(final wide)" "$e0"); within "$g" 0 1e-10 || { echo "FAIL: wide margin differs from the exact run by $g"; fail=1; }
g=$(gap "$(final image)" "$e0"); within "$g" 1e-7 1e-4 || { echo "FAIL: image differs from the exact run by $g"; fail=1; }
g=$(gap "$(final image2)" "$(final image)"); within "$g" 0 1e-9 || { echo "FAIL: two processes differ by $g"; fail=1; }
# The multipoles are made again in every iteration of the image runs.
n0=$(grep -c "TOTAL ELECTRON CHARGE =" exact.out) n1=$(grep -c "TOTAL ELECTRON CHARGE =" image.out)
[ "$n1" -gt $((n0 + 5)) ] || { echo "FAIL: $n1 multipole analyses with the image, $n0 without"; fail=1; }
[ $fail = 0 ] && echo "ok: exact $e0, image $(final image)"
exit $fail
