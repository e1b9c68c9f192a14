#!/usr/bin/env bash
# pcm_dispersion_operator.sh ROOT BUILD: the dispersion operator inside the SCF (IDP=1, water
# RHF/STO-3G in water, bohr) has no peer program here; its runs are checked against themselves:
#  - the first, solvent-free stage gives the gas-phase energy that the energy driver computed
#    before the solvent (1e-10), and prints the transition frequency of its orbital energies; the
#    delta internal energy of the results is formed against it (1e-9);
#  - ETA2=1.0 (refractive index 1: no dispersion) gives the energy of the run without IDP, for
#    C-PCM (the normal-field integrals computed at the tesserae) and D-PCM (read from PCMINTS)
#    (1e-9), with zero dispersion energy; with water's ETA2 the dispersion energy is negative;
#  - the energy is variational in the strength of the operator: WB enters only its prefactor
#    c = (eta^2 - 1)/(8 pi eta (eta + WA/WB)), so dE/dWB = E(disp) (WA/WB^2)/(eta + WA/WB); the
#    central difference over WB +- 0.01 agrees to 1e-3 relative (the energy counts tr(P D0)
#    whole and tr(P D1) half, as the Fock matrix needs);
#  - a direct SCF with Fock differences gives the conventional energy (1e-9), and 2 processes the
#    one-process energy (C-PCM; D-PCM runs on one process only) (1e-9); the repulsion operator (IREP=1) joins the
#    frozen reaction field of the second stage and leaves the first stage in the gas phase.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
deck_scratch pcmdsp
fail=0

deck() {  # deck NAME "PCM WORDS" ["SCF WORDS"]
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$SCF NCONV=10 ${3:-} \$END
 \$PCM SOLVNT=WATER $2 \$END
 \$DATA
PCM DISPERSION OPERATOR $1
C1
O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861
 \$END
DECK
}
au() {  # au NAME LABEL: the number before A.U. on the first line holding LABEL
  awk -v l="$2" 'index($0, l) { print $(NF-1); exit }' "$1.out"
}
final() { awk -v k="$2" '/FINAL .* ENERGY IS/ { if (++n == k) { print $5; exit } }' "$1.out"; }
last() { awk '/FINAL .* ENERGY IS/ { v = $5 } END { print v }' "$1.out"; }
same() {  # same A B TOL WHAT
  local a=$1 b=$2
  if [ -z "$a" ] || [ -z "$b" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$a" -v b="$b" -v t="$3" -v w="$4" 'BEGIN {
    d = a - b; if (d < 0) d = -d
    printf "%-66s %s %s diff %.1e\n", w, a, b, d
    exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
disp=" DISPERSION FREE ENERGY      "

deck c "IEF=10 IDP=1"
deck c0 "IEF=10"
deck c1 "IEF=10 IDP=1 ETA2=1.0"
deck d "IEF=0 IDP=1"
deck d0 "IEF=0"
deck d1 "IEF=0 IDP=1 ETA2=1.0"
deck wp "IEF=10 IDP=1 WB=0.461"
deck wm "IEF=10 IDP=1 WB=0.441"
deck dir "IEF=10 IDP=1" "DIRSCF=.TRUE. FDIFF=.TRUE."
deck rep "IEF=10 IDP=1 IREP=1"
cp c.inp c2.inp
runs c c0 c1 d d0 d1 wp wm dir rep
run c2 2

for m in c d; do
  same "$(final $m 2)" "$(final $m 1)" 1e-10 "$m: the first stage is the gas-phase energy"
  grep -q "TRANSITION FREQUENCY." $m.out || { echo "FAIL: $m: no transition frequency"; fail=1; }
  same "$(last ${m}1)" "$(last ${m}0)" 1e-9 "$m: ETA2=1 gives the energy without the operator"
  same "$(au ${m}1 "$disp")" 0 1e-12 "$m: ETA2=1 gives no dispersion energy"
  awk -v e="$(au $m "$disp")" 'BEGIN { exit !(e < -1e-4) }' || { echo "FAIL: $m: dispersion not negative"; fail=1; }
done
same "$(last c2)" "$(last c)" 1e-9 "2 processes give the one-process energy"
same "$(au c "DELTA INTERNAL ENERGY =")" \
  "$(awk -v i="$(au c "INTERNAL ENERGY IN SOLVENT =")" -v g="$(final c 2)" 'BEGIN { printf "%.10f", i - g }')" 1e-9 \
  "delta internal energy = internal energy in solvent - first-stage energy"
same "$(last dir)" "$(last c)" 1e-9 "direct SCF with Fock differences gives the conventional energy"
same "$(final rep 2)" "$(final rep 1)" 1e-10 "IREP=1: the first stage is the gas-phase energy"
awk -v a="$(last rep)" -v b="$(last c)" 'BEGIN { exit !(a > b) }' || { echo "FAIL: the repulsion operator does not raise the energy"; fail=1; }

# Variational in WB.
wa=$(awk '/TRANSITION FREQUENCY\./ { print $NF; exit }' c.out)
fd=$(awk -v p="$(last wp)" -v m="$(last wm)" 'BEGIN { printf "%.12f", (p - m) / 0.02 }')
an=$(awk -v e="$(au c "$disp")" -v wa="$wa" 'BEGIN { wb = 0.451; eta = sqrt(1.75)
  printf "%.12f", e * (wa / (wb * wb)) / (eta + wa / wb) }')
same "$fd" "$an" "$(awk -v a="$an" 'BEGIN { printf "%.3e", (a < 0 ? -a : a) * 1e-3 }')" \
  "dE/dWB: central difference = E(disp) (WA/WB^2)/(eta + WA/WB)"
exit $fail
