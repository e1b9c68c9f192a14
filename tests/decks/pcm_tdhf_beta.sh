#!/usr/bin/env bash
# pcm_tdhf_beta.sh ROOT BUILD: the continuum in the second-order TDHF response (water RHF/STO-3G,
# bohr, SOLVNT=INPUT EPS=EPSINF=10.0 RSOLV=1.385 unless said) against korvid's own PCM energies:
#  - the static beta_zzz (INIB=2) is minus the third derivative of the PCM RHF energy in a uniform
#    field along z (five-point differences, h = 0.002 a.u., 0.05 a.u.), for C-PCM (IEF=10) and
#    for D-PCM with the charge renormalisation ICOMP=2 (its compensation terms of second order),
#    and for D-PCM with the escaped-charge model ICOMP=3 (h = 0.005 a.u., 3e-3 a.u.: its second-
#    order escaped density and compensation move beta_zzz by 1e-2), and for the anisotropic
#    medium IEF=1 (tensor 2, 2, 20; h = 0.005 a.u., 3e-3 a.u.);
#  - the non-iterative beta (INIB=1, from the first-order responses with their continuum terms)
#    equals the iterative one (INIB=2) for the static, SHG, Pockels and rectification processes (1e-3);
#  - dielectric 1 (EPS=EPSINF=1.0): the static, SHG and rectification beta_z values equal the
#    gas-phase run (1e-4 as printed);
#  - INIB=1 with the default gamma processes on (INIG=0) runs to its end in the gas phase: the
#    second-order passes at the frequency start from zero where no static pass was stored;
#  - the non-iterative static gamma_zzzz (INIB=2 INIG=1, C-PCM) is the fourth derivative of the PCM
#    energy in a field along z (five points, h = 0.01 a.u., 0.1 a.u.), above the gas phase.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm_tdhf.sh"
deck_scratch pcmtdb
fail=0

geo='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'
deck() {  # deck NAME RUNTYP "PCM WORDS" "OTHER GROUPS" [NCONV]
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=$2 UNITS=BOHR \$END"
    echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
    echo " \$SCF NCONV=${5:-10} \$END"
    [ -n "$3" ] && echo " \$PCM $3 \$END"
    [ -n "$4" ] && echo "$4"
    echo " \$DATA"
    echo "PCM TDHF BETA $1"
    echo "C1"
    echo "$geo"
    echo " \$END"
  } >"$1.inp"
}
tdhf() {  # tdhf INIB [more words]
  echo " \$TDHF NFREQ=2 FREQ(1)=0.0,0.0428 ATOL=1.0E-8 BTOL=1.0E-8 INIB=$1
   ${2:-GTHG=.F. GEFISH=.F. GIDRI=.F. GOKE=.F.} \$END"
}
# bz NAME LABEL: the BETAZ value of the first line holding LABEL (STATIC, SHG, OR, EOPE, AVERAGE).
bz() { awk -v l="$2 BETAZ VALUE" 'index($0, l) { print $NF; exit }' "$1.out"; }
# zzz NAME K: the K-th iterative BETA ZZZ line.
zzz() { awk -v k="$2" '/BETA ZZZ =/ { if (++n == k) { print $4; exit } }' "$1.out"; }
# nzzz NAME K: BZZZ of the K-th non-iterative table.
nzzz() { awk -v k="$2" '/BZZZ/ { if (++n == k) { print $NF; exit } }' "$1.out"; }
final() { awk '/FINAL RHF ENERGY IS/ { v = $5 } END { print v }' "$1.out"; }
solv="SOLVNT=INPUT EPS=10.0 EPSINF=10.0 RSOLV=1.385"
list=()
for c in "c|$solv IEF=10" "r|$solv IEF=0 ICOMP=2" "e|$solv IEF=0 ICOMP=3" \
  "a|SOLVNT=WATER IEF=1| \$IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 \$END"; do
  IFS='|' read -r m p x <<<"$c"
  # The anisotropic medium answers static fields only.
  if [ $m = a ]; then
    deck "b2_$m" TDHF "$p" " \$TDHF NFREQ=1 FREQ(1)=0.0 ATOL=1.0E-8 BTOL=1.0E-8 INIB=2 \$END
$x"
  else
    deck "b2_$m" TDHF "$p" "$(tdhf 2)"
  fi
  step=0.002
  [ $m = e ] || [ $m = a ] && step=0.005
  for h in 1 2 -1 -2; do
    f=$(awk -v h=$h -v s=$step 'BEGIN { printf "%.4f", h * s }')
    deck "e${h}_$m" ENERGY "$p" " \$EFIELD EVEC(1)=0.0,0.0,$f \$END${x:+
$x}" 11
    list+=("e${h}_$m")
  done
  list+=("b2_$m")
done
deck b1_c TDHF "$solv IEF=10" "$(tdhf 1)"
deck one TDHF "SOLVNT=INPUT EPS=1.0 EPSINF=1.0 RSOLV=1.385 IEF=10" "$(tdhf 2)"
deck gas TDHF "" "$(tdhf 2)"
deck gas_defaults TDHF "" "$(tdhf 1 'BSHG=.T.')"
deck g_c TDHF "$solv IEF=10" " \$TDHF NFREQ=1 FREQ(1)=0.0 ATOL=1.0E-9 BTOL=1.0E-9 INIB=2 INIG=1 \$END"
deck g_gas TDHF "" " \$TDHF NFREQ=1 FREQ(1)=0.0 ATOL=1.0E-9 BTOL=1.0E-9 INIB=2 INIG=1 \$END"
deck q0 ENERGY "$solv IEF=10" "" 11
for h in 1 2 -1 -2; do
  f=$(awk -v h=$h 'BEGIN { printf "%.4f", h * 0.01 }')
  deck "q$h" ENERGY "$solv IEF=10" " \$EFIELD EVEC(1)=0.0,0.0,$f \$END" 11
  list+=("q$h")
done
runs "${list[@]}" b1_c one gas gas_defaults g_c g_gas q0

for m in c r e a; do
  step=0.002 tol=0.05
  [ $m = e ] || [ $m = a ] && step=0.005 tol=3e-3
  fd=$(awk -v a="$(final e2_$m)" -v b="$(final e1_$m)" -v c="$(final e-1_$m)" -v d="$(final e-2_$m)" -v h=$step \
    'BEGIN { printf "%.6f", -(a - 2 * b + 2 * c - d) / (2 * h * h * h) }')
  same "$(zzz b2_$m 1)" "$fd" $tol "$m: static beta_zzz = -d3E/dF3 of the PCM energies"
done
same "$(nzzz b1_c 1)" "$(zzz b2_c 1)" 1e-3 "non-iterative static beta_zzz = iterative"
# The non-iterative tables come static, rectification, Pockels, SHG; the iterative lines static,
# SHG, rectification, Pockels.
same "$(nzzz b1_c 2)" "$(zzz b2_c 3)" 1e-3 "non-iterative rectification beta_zzz = iterative"
same "$(nzzz b1_c 3)" "$(zzz b2_c 4)" 1e-3 "non-iterative Pockels beta_zzz = iterative"
same "$(nzzz b1_c 4)" "$(zzz b2_c 2)" 1e-3 "non-iterative SHG beta_zzz = iterative"
for l in STATIC SHG OR; do
  same "$(bz one $l)" "$(bz gas $l)" 1e-4 "EPS=EPSINF=1: $l beta_z = gas phase"
done
fd4=$(awk -v a="$(final q-2)" -v b="$(final q-1)" -v c="$(final q0)" -v d="$(final q1)" -v e="$(final q2)" \
  'BEGIN { h = 0.01; printf "%.6f", -(a - 4 * b + 6 * c - 4 * d + e) / (h * h * h * h) }')
gz() { awk '/GAMMA \(STATIC\)/ { on = 1 } on && /GAMMA ZZZZ =/ { print $4; exit }' "$1.out"; }
same "$(gz g_c)" "$fd4" 0.1 "static gamma_zzzz = -d4E/dF4 of the PCM energies"
awk -v a="$(gz g_c)" -v g="$(gz g_gas)" 'BEGIN { exit !(a > g) }' || { echo "FAIL: gamma in solvent is not above the gas phase"; fail=1; }
grep -q "SHG BETAZ VALUE" gas_defaults.out || { echo "FAIL: INIB=1 with the gamma processes on gave no SHG beta"; fail=1; }
exit $fail
