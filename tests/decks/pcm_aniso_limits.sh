#!/usr/bin/env bash
# pcm_aniso_limits.sh ROOT BUILD: the anisotropic IEF-PCM (IEF=1) at its isotropic limits, water
# RHF/6-31G, 60 triangles a sphere:
#  - EPS=1 (so E = E^-1 = I, K = 1) with ICOMP=2: both theoretical totals are zero, the charges are
#    scaled to nothing and the solvent pass repeats the gas-phase energy (1e-9);
#  - EPS=1 with ICOMP=0: the charges are not zero by construction, since the right-hand side
#    (Ad/2 - De) V - Se E_n holds no factor (eps - 1); at eps = 1 it is the discrete residual of
#    Green's identity for the solute's potential and normal field (the tessellation's error for the
#    nuclei, plus the electrons outside the cavity). Checked: the nuclear apparent charge stays below
#    1 % of the nuclear charge (a sign or matrix fault gives the full -Z), the energy lies within
#    0.5 mEh of the gas phase, and both fall when the tessellation is refined to 240 triangles;
#  - EPS=78.39 as an isotropic tensor lies within 2e-5 Eh of the isotropic IEF-PCM (IEF=3) on the
#    same cavity (the two write the equations differently and use different self terms).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
deck_scratch pcmaniso
fail=0

# deck NAME "PCM WORDS" ["OTHER GROUPS"]
deck() {
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=20 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF NCONV=10 \$END
 \$PCM $2 \$END
${3:-}
 \$DATA
WATER IN AN ISOTROPIC TENSOR $1
C1
O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861
 \$END
DECK
}
final() { awk -v k="$2" '/FINAL .* ENERGY IS/ { if (++n == k) { print $5; exit } }' "$1.out"; }
free() { awk '/FREE ENERGY IN SOLVENT = / { print $NF == "A.U." ? $(NF-1) : $NF; exit }' "$1.out"; }
nucq() { awk '/NUCLEAR APPARENT CHARGE/ { print $4; exit }' "$1.out"; }
# The solvent pass less the gas-phase pass.
shift_of() { awk -v a="$(final "$1" 2)" -v b="$(final "$1" 1)" 'BEGIN { if (a == "" || b == "") exit; printf "%.10f\n", a - b }'; }
same() {  # same A B TOL WHAT
  if [ -z "$1" ] || [ -z "$2" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$1" -v b="$2" -v t="$3" -v w="$4" 'BEGIN {
    d = a - b; if (d < 0) d = -d
    printf "%-62s %s %s diff %.1e\n", w, a, b, d
    exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}

eps1="SOLVNT=INPUT EPS=1.0 RSOLV=1.385 IEF=1"
deck e1_icomp2 "$eps1 ICOMP=2" " \$IEFPCM EUPHI=0.3 EUTHE=0.7 EUPSI=1.1 \$END"
deck e1 "$eps1 ICOMP=0"
deck e1_fine "$eps1 ICOMP=0" " \$TESCAV NTSALL=240 \$END"
deck iso "SOLVNT=WATER IEF=1" " \$IEFPCM EPS1=78.39 EPS2=78.39 EPS3=78.39 \$END"
deck ief3 "SOLVNT=WATER IEF=3"
runs e1_icomp2 e1 e1_fine iso ief3

same "$(final e1_icomp2 2)" "$(final e1_icomp2 1)" 1e-9 "IEF=1 EPS=1 ICOMP=2: solvent pass and gas phase"
q=$(nucq e1) qf=$(nucq e1_fine) d=$(shift_of e1) df=$(shift_of e1_fine)
echo "IEF=1 EPS=1 ICOMP=0: nuclear charge $q, energy shift $d (60); $qf, $df (240)"
awk -v q="$q" -v qf="$qf" -v d="$d" -v df="$df" 'BEGIN {
  if (q == "" || qf == "" || d == "" || df == "") exit 1
  aq = q < 0 ? -q : q; aqf = qf < 0 ? -qf : qf; ad = d < 0 ? -d : d; adf = df < 0 ? -df : df
  exit (aq < 0.1 && ad < 5e-4 && aqf < aq && adf < ad ? 0 : 1) }' ||
  { echo "FAIL: IEF=1 at EPS=1 is not near the gas phase, or does not approach it on a finer cavity"; fail=1; }
same "$(free iso)" "$(free ief3)" 2e-5 "water: IEF=1 tensor 78.39 (x3) and IEF=3"
exit $fail
