#!/usr/bin/env bash
# pcm_tdhf_alpha.sh ROOT BUILD: the continuum in the first-order TDHF response (water RHF/STO-3G,
# bohr, SCF NCONV=10) has no peer program here; it is checked against korvid's own PCM energies:
#  - static limit: with SOLVNT=INPUT, EPS=EPSINF=10.0, RSOLV=1.385, the static TDHF alpha_zz
#    equals the central difference of the z dipole of PCM RHF runs in uniform fields of +-0.001
#    a.u. along z (2e-3 a.u.), for C-PCM (IEF=10), IEF-PCM (IEF=3) and D-PCM (IEF=0), and for
#    D-PCM with the charge renormalisation ICOMP=2, and for C-PCM with the dispersion operator
#    IDP=1 (its transition energy WA comes from the solvent-free stage of each field and moves
#    with it, which the response holds fixed: a few 1e-4 a.u.), and for D-PCM with the escaped-
#    charge model ICOMP=3 (1e-3; it moves alpha_zz by 6e-3 from ICOMP=0, and only the field along
#    z moves escaped density), for D-PCM with ICOMP=1, and for the anisotropic (IEF=1, tensor
#    2, 2, 20) and ionic (IEF=2, DISM=0.5) media; alpha in solvent is above the gas phase; the
#    anisotropic and ionic media stop at a nonzero frequency after the static alpha;
#  - dielectric 1 (EPS=EPSINF=1.0): the static and dynamic alpha (omega = 0.0428 a.u.) equal the
#    gas-phase TDHF run (1e-4 as printed); EPSINF=1 with EPS=78.39: the static alpha is that of
#    EPSINF=EPS (it sees EPS only, 1e-4), the dynamic alpha lies below that run's (no charges
#    answer the optical field; the orbitals are still those of the solvated molecule, so it is
#    not the gas-phase alpha);
#  - the local-field option: neon (6-31G(d)) in one sphere in water, ILOCF=1 multiplies alpha by
#    the cavity-field factor 3 eps/(2 eps + 1) of a sphere (2 %), for C-PCM, IEF-PCM and D-PCM,
#    and the charges it adds give that factor minus 1 as their field at the nucleus (2 %);
#  - the matrix of the optical constant is built once per run (two frequencies, one "DONE
#    GENERATING NEW C INVERSE MATRIX" line) and not at all without a frequency.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm_tdhf.sh"
deck_scratch pcmtdhf
fail=0

geo='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'
# deck NAME RUNTYP "PCM WORDS" "OTHER GROUPS"
deck() {
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=$2 UNITS=BOHR \$END"
    echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
    echo " \$SCF NCONV=10 \$END"
    [ -n "$3" ] && echo " \$PCM $3 \$END"
    [ -n "$4" ] && echo "$4"
    echo " \$DATA"
    echo "PCM TDHF $1"
    echo "C1"
    echo "$geo"
    echo " \$END"
  } >"$1.inp"
}
tdhf() {  # tdhf "NFREQ FREQ-LIST": alpha only
  echo " \$TDHF NFREQ=$1 FREQ(1)=$2 ATOL=1.0E-7
   GTHG=.F. BSHG=.F. GEFISH=.F. BEOPE=.F.
   BOR=.F. GIDRI=.F. GOKE=.F. \$END"
}
# alpha NAME K: ALPHA ZZ of the K-th polarisability block.
alpha() { awk -v k="$2" '/ALPHA ZZ =/ { if (++n == k) { print $4; exit } }' "$1.out"; }
dipz() { awk '/DX          DY          DZ/ { getline; v = $3 } END { print v }' "$1.out"; }
solv="SOLVNT=INPUT EPS=10.0 EPSINF=10.0 RSOLV=1.385"
cases=("c|$solv IEF=10" "i|$solv IEF=3" "d|$solv IEF=0" "r|$solv IEF=0 ICOMP=2" "p|$solv IEF=10 IDP=1"
  "e|$solv IEF=0 ICOMP=3 IPRINT=1" "k|$solv IEF=0 ICOMP=1"
  "a|SOLVNT=WATER IEF=1| \$IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 \$END" "n|SOLVNT=WATER IEF=2| \$IEFPCM DISM=0.5 \$END")
list=()
for c in "${cases[@]}"; do
  IFS='|' read -r m p x <<<"$c"
  deck "a_$m" TDHF "$p" "$(tdhf 1 0.0)${x:+
$x}"
  deck "p_$m" ENERGY "$p" " \$EFIELD EVEC(1)=0.0,0.0,0.001 \$END${x:+
$x}"
  deck "m_$m" ENERGY "$p" " \$EFIELD EVEC(1)=0.0,0.0,-0.001 \$END${x:+
$x}"
  list+=("a_$m" "p_$m" "m_$m")
done
# The anisotropic and ionic media answer static fields only, and have no local-field charges.
deck ani_w TDHF "SOLVNT=WATER IEF=1" "$(tdhf 2 0.0,0.0428)
 \$IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 \$END"
deck ion_l TDHF "SOLVNT=WATER IEF=2" " \$TDHF NFREQ=1 FREQ(1)=0.0 ILOCF=1 \$END"
deck gas TDHF "" "$(tdhf 2 0.0,0.0428)"
deck one TDHF "SOLVNT=INPUT EPS=1.0 EPSINF=1.0 RSOLV=1.385 IEF=10" "$(tdhf 2 0.0,0.0428)"
deck opt1 TDHF "SOLVNT=INPUT EPS=78.39 EPSINF=1.0 RSOLV=1.385 IEF=3" "$(tdhf 2 0.0,0.0428)"
deck opt78 TDHF "SOLVNT=INPUT EPS=78.39 EPSINF=78.39 RSOLV=1.385 IEF=3" "$(tdhf 2 0.0,0.0428)"
deck two TDHF "$solv IEF=3" "$(tdhf 3 0.0,0.0428,0.0656)"
ne='NE 10.0 0.0 0.0 0.0'
for m in c i d; do
  ief=10
  [ $m = i ] && ief=3
  [ $m = d ] && ief=0
  for l in 0 1; do
    cat >"ne$m$l.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=TDHF UNITS=BOHR \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF NCONV=10 \$END
 \$PCM SOLVNT=WATER IEF=$ief \$END
 \$TDHF NFREQ=1 FREQ(1)=0.0 ILOCF=$l ATOL=1.0E-7
   GTHG=.F. BSHG=.F. GEFISH=.F. BEOPE=.F.
   BOR=.F. GIDRI=.F. GOKE=.F. \$END
 \$DATA
NEON IN ONE SPHERE
C1
$ne
 \$END
DECK
    list+=("ne$m$l")
  done
done
runs "${list[@]}" gas one opt1 opt78 two
"$root/korvid-run" ani_w.inp 1 >ani_w.out 2>&1 && { echo "FAIL: IEF=1 at a frequency ran"; fail=1; }
grep -q "AT NONZERO FREQUENCIES IS NOT AVAILABLE FOR ANISOTROPIC OR IONIC MEDIA" ani_w.out ||
  { echo "FAIL: IEF=1 at a frequency: no message"; fail=1; }
same "$(alpha ani_w 1)" "$(alpha a_a 1)" 1e-4 "IEF=1: the static alpha runs before the frequency stops"
"$root/korvid-run" ion_l.inp 1 >ion_l.out 2>&1 && { echo "FAIL: IEF=2 with ILOCF=1 ran"; fail=1; }
grep -q "WITH THE LOCAL FIELD (ILOCF) IS NOT AVAILABLE FOR ANISOTROPIC OR IONIC MEDIA" ion_l.out ||
  { echo "FAIL: IEF=2 with ILOCF=1: no message"; fail=1; }

for c in "${cases[@]}"; do
  m=${c%%|*}
  fd=$(awk -v p="$(dipz p_$m)" -v q="$(dipz m_$m)" 'BEGIN { if (p == "" || q == "") exit; printf "%.6f", (p - q) / 2.541766 / 0.002 }')
  tol=2e-3
  [ $m = e ] && tol=1e-3
  same "$(alpha a_$m 1)" "$fd" $tol "$m: static alpha_zz = central difference of the PCM dipole"
  awk -v a="$(alpha a_$m 1)" -v g="$(alpha gas 1)" 'BEGIN { exit !(a > g) }' ||
    { echo "FAIL: $m: alpha in solvent is not above the gas phase"; fail=1; }
  if grep -q "NEW . INVERSE MATRIX" a_$m.out; then echo "FAIL: $m: a matrix at optical frequency without a frequency"; fail=1; fi
done
# The escaped density answers the field along z only (it is even in x and y by symmetry), and
# moves alpha_zz well beyond the tolerance above.
n=$(grep -c "^  3 CHARGE:TOT,ESC,UNC,FIN" a_e.out)
awk -v n="$n" 'BEGIN { exit !(n > 0) }' || { echo "FAIL: e: no escaped-charge line for z"; fail=1; }
if grep -q "^  [12] CHARGE:TOT" a_e.out; then echo "FAIL: e: an escaped-charge line for x or y"; fail=1; fi
awk -v a="$(alpha a_e 1)" -v b="$(alpha a_d 1)" 'BEGIN { d = a - b; exit !(d > 4e-3 || d < -4e-3) }' ||
  { echo "FAIL: e: the escaped-charge model leaves alpha_zz of D-PCM unchanged"; fail=1; }
same "$(alpha one 1)" "$(alpha gas 1)" 1e-4 "EPS=EPSINF=1: static alpha = gas phase"
same "$(alpha one 2)" "$(alpha gas 2)" 1e-4 "EPS=EPSINF=1: dynamic alpha = gas phase"
same "$(alpha opt1 1)" "$(alpha opt78 1)" 1e-4 "EPSINF=1: static alpha = that of EPSINF=EPS"
awk -v a="$(alpha opt1 2)" -v b="$(alpha opt78 2)" 'BEGIN { exit !(b - a > 1e-2) }' ||
  { echo "FAIL: EPSINF=1: the dynamic alpha is not below that of EPSINF=EPS"; fail=1; }
awk -v a="$(alpha opt78 1)" -v g="$(alpha gas 1)" 'BEGIN { exit !(a - g > 1e-2) }' ||
  { echo "FAIL: EPS=78.39: the static alpha lost the solvent"; fail=1; }
factor=$(awk 'BEGIN { e = 78.39; printf "%.6f", 3 * e / (2 * e + 1) }')
for m in c i d; do
  r=$(awk -v a="$(alpha ne${m}1 1)" -v b="$(alpha ne${m}0 1)" 'BEGIN { if (b != "") printf "%.6f", a / b }')
  same "$r" "$factor" 0.03 "$m: ILOCF=1 multiplies alpha by the cavity-field factor 3e/(2e+1)"
  ez=$(awk '/^ +1 10\.00 / { v = $5 } END { print v }' ne${m}1.out)
  same "${ez#-}" "$(awk -v f="$factor" 'BEGIN { printf "%.6f", f - 1 }')" 0.01 "$m: the field of the added charges at the nucleus"
done
grep -q "CASO STATICO: EPS   78.390000" nei1.out || { echo "FAIL: no static field-response line"; fail=1; }
n=$(grep -c "DONE GENERATING NEW C INVERSE MATRIX" two.out)
same "$n" 1 0 "two frequencies: one matrix at the optical constant"
exit $fail
