#!/usr/bin/env bash
# pcm_tdhf_gamma.sh ROOT BUILD: the second hyperpolarisability by the third-order coupled-perturbed
# equations (INIG=2; water RHF/STO-3G, bohr, SCF NCONV=10, ATOL=BTOL=1E-9), which no peer program
# here computes; it is checked against korvid's other routes to gamma:
#  - gas phase, static and at w = 0.0428 a.u.: the XXXX, YYYY and ZZZZ components of all six
#    processes equal those of the non-iterative gamma of the same run (3e-3: the iterations stop at
#    changes of 0.005), the dc-induced rectification (0;W,-W) and the Kerr effect (0,0,W) both
#    against the non-iterative OKE table; 2 processes give the 1-process values (2e-4);
#  - C-PCM (IEF=10, EPS=EPSINF=10, RSOLV=1.385): the static tensor equals the non-iterative one
#    (3e-3), and lies away from the gas phase; with EPSINF=2 the six processes at w, whose
#    charges answer with the static or the optical constant as their frequencies say, equal the
#    non-iterative tables (3e-3); with EPS=EPSINF=1 every process equals the gas phase (1e-4 as
#    printed);
#  - D-PCM with the charge renormalisation ICOMP=2: the non-iterative gamma is printed, as without
#    the compensation (in D-PCM it lies about 2 % from the iterative one whatever ICOMP is: the
#    D-PCM response is not symmetric, so the 2n+1 rule does not hold); the iterative gamma_yyyy equals the field
#    derivative of the iterative static beta_yyy of D-PCM runs in fields along y (five points,
#    h = 0.01 a.u., 5e-3), and moves by more than 0.015 from ICOMP=0, so the test sees the
#    compensation's third-order terms;
#  - MAXITU=2: every component is marked NOT CONVERGED and the warning counts them;
#  - INIG=2 with the escaped-charge model ICOMP=3 is refused with what to use instead.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch pcmtdg
fail=0

geo='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'
deck() {  # deck NAME "PCM WORDS" "TDHF WORDS" ["OTHER GROUPS"]
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=TDHF UNITS=BOHR \$END"
    echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
    echo " \$SCF NCONV=10 \$END"
    [ -n "$2" ] && echo " \$PCM $2 \$END"
    echo " \$TDHF ATOL=1.0E-9 BTOL=1.0E-9 $3 \$END"
    [ -n "${4:-}" ] && echo "$4"
    echo " \$DATA"
    echo "TDHF GAMMA $1"
    echo "C1"
    echo "$geo"
    echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>&1
  echo $? >"$1.rc"
}
ok() {
  if [ "$(cat "$1.rc")" != 0 ] || grep -q "NaN" "$1.out"; then
    echo "FAIL: $1 did not run to its end (status $(cat "$1.rc"))"
    grep -E "ERROR|NOT AVAILABLE" "$1.out" | head -3
    fail=1
  fi
}
same() {  # same A B TOL WHAT
  if [ -z "$1" ] || [ -z "$2" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$1" -v b="$2" -v t="$3" -v w="$4" 'BEGIN { d = a - b; if (d < 0) d = -d
    printf "%-70s %s %s diff %.1e\n", w, a, b, d; exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
# it NAME TITLE COMP: the iterative component COMP (four letters) of the process titled TITLE.
it() {
  awk -v t="$2" -v c="GAMMA $3(" 'index($0, t) { on = 1 } on && index($0, c) {
    sub(/.*\) +/, ""); print $1; exit }' "$1.out"
}
# ni NAME HEADER COMP: the non-iterative component COMP of the table headed HEADER.
ni() {
  awk -v h="$2" -v c="GAMMA $3 =" 'index($0, h) { on = 1 } on && index($0, c) { print $NF; exit }' "$1.out"
}

deck gas "" "NFREQ=2 FREQ(1)=0.0,0.0428 INIB=2 INIG=2"
deck cpcm "SOLVNT=INPUT EPS=10.0 EPSINF=10.0 RSOLV=1.385 IEF=10" "NFREQ=1 FREQ(1)=0.0 INIB=2 INIG=2"
deck cpcmw "SOLVNT=INPUT EPS=10.0 EPSINF=2.0 RSOLV=1.385 IEF=10" "NFREQ=2 FREQ(1)=0.0,0.0428 INIB=2 INIG=2"
deck one "SOLVNT=INPUT EPS=1.0 EPSINF=1.0 RSOLV=1.385 IEF=10" "NFREQ=2 FREQ(1)=0.0,0.0428 INIB=2 INIG=2"
dpcm="SOLVNT=INPUT EPS=10.0 EPSINF=10.0 RSOLV=1.385 IEF=0"
deck comp "$dpcm ICOMP=2" "NFREQ=1 FREQ(1)=0.0 INIB=2 INIG=2"
deck nocomp "$dpcm" "NFREQ=1 FREQ(1)=0.0 INIB=2 INIG=2"
for h in 2 1 -1 -2; do
  f=$(awk -v h=$h 'BEGIN { printf "%.4f", h * 0.01 }')
  deck "by$h" "$dpcm ICOMP=2" "NFREQ=1 FREQ(1)=0.0 INIB=2" " \$EFIELD EVEC(1)=0.0,$f,0.0 \$END"
done
deck maxitu "" "NFREQ=1 FREQ(1)=0.0 INIB=2 INIG=2 MAXITU=2"
deck esc "$dpcm ICOMP=3" "NFREQ=1 FREQ(1)=0.0 INIB=2 INIG=2"
cp gas.inp gas2.inp
n=0
for d in gas cpcm cpcmw one comp nocomp by2 by1 by-1 by-2 maxitu esc; do
  run "$d" &
  n=$((n + 1))
  [ $((n % 4)) -eq 0 ] && wait
done
run gas2 2 &
wait
for d in gas gas2 cpcm cpcmw one comp nocomp by2 by1 by-1 by-2 maxitu; do ok "$d"; done

# Gas phase: every process against the non-iterative table of the same frequencies.
pairs=("STATIC SECOND HYPERPOLARIZABILITY|GAMMA (STATIC)"
  "OPTICAL KERR EFFECT|GAMMA (OKE)"
  "ELECTRIC FIELD INDUCED S H G|GAMMA (DC-EFISHG)"
  "THIRD HARMONIC GENERATION      |GAMMA (THIRD HARMONIC GENERATION)"
  "INTENSITY DEPENDENT REFRACTIVE INDEX|GAMMA (IDRI)"
  "DC ELECTRIC FIELD INDUCED OR|GAMMA (OKE)")
for pr in "${pairs[@]}"; do
  t=${pr%%|*} h=${pr#*|}
  for c in XXXX YYYY ZZZZ; do
    same "$(it gas "$t" $c)" "$(ni gas "$h" $c)" 3e-3 "gas: $c of ${t# } = non-iterative"
    same "$(it cpcmw "$t" $c)" "$(ni cpcmw "$h" $c)" 3e-3 "C-PCM, EPSINF=2: $c of ${t# } = non-iterative"
    same "$(it one "$t" $c)" "$(it gas "$t" $c)" 1e-4 "EPS=EPSINF=1: $c of ${t# } = gas phase"
  done
done
for c in XXXX YYYY ZZZZ XXYY YYZZ; do
  same "$(it gas2 "STATIC SECOND" $c)" "$(it gas "STATIC SECOND" $c)" 2e-4 "gas: static $c on 2 processes = 1 process"
done
n=$(grep -c "GAMMA [XYZ][XYZ][XYZ][XYZ](" gas.out)
same "$n" $((9 + 5 * 21)) 0 "gas: 9 static and 21 components of each frequency process"

# C-PCM.
for c in XXXX YYYY ZZZZ XXYY YYZZ; do
  same "$(it cpcm "STATIC SECOND" $c)" "$(ni cpcm "GAMMA (STATIC)" $c)" 3e-3 "C-PCM: static $c = non-iterative"
done
awk -v a="$(it cpcm "STATIC SECOND" YYZZ)" -v g="$(it gas "STATIC SECOND" YYZZ)" 'BEGIN { d = a - g; exit !(d > 1 || d < -1) }' ||
  { echo "FAIL: C-PCM: gamma_yyzz did not move from the gas phase"; fail=1; }

# D-PCM with ICOMP=2.
grep -q "GAMMA (STATIC)" comp.out || { echo "FAIL: ICOMP=2: no non-iterative gamma"; fail=1; }
b() { awk '/BETA YYY =/ { print $4; exit }' "by$1.out"; }
fd=$(awk -v a="$(b -2)" -v b="$(b -1)" -v c="$(b 1)" -v d="$(b 2)" \
  'BEGIN { if (a == "" || d == "") exit; h = 0.01; printf "%.5f", (a - 8 * b + 8 * c - d) / (12 * h) }')
same "$(it comp "STATIC SECOND" YYYY)" "$fd" 5e-3 "ICOMP=2: gamma_yyyy = d beta_yyy / dF_y"
awk -v a="$(it comp "STATIC SECOND" YYYY)" -v b="$(it nocomp "STATIC SECOND" YYYY)" \
  'BEGIN { d = a - b; exit !(d > 0.015 || d < -0.015) }' ||
  { echo "FAIL: ICOMP=2: gamma_yyyy is that of ICOMP=0"; fail=1; }

# The iteration limit.
n=$(grep -c "(0,0, 0).*NOT CONVERGED" maxitu.out)
same "$n" 9 0 "MAXITU=2: every static component marked"
grep -q "WARNING:   9 COMPONENTS DID NOT CONVERGE IN MAXITU=    2" maxitu.out ||
  { echo "FAIL: MAXITU=2: no warning"; fail=1; }

# The escaped-charge model.
[ "$(cat esc.rc)" != 0 ] || { echo "FAIL: ICOMP=3: INIG=2 ran"; fail=1; }
grep -q "THE ITERATIVE GAMMA (INIG=2) HAS NO ESCAPED-CHARGE FORM (ICOMP=3)" esc.out ||
  { echo "FAIL: ICOMP=3: no refusal"; fail=1; }
exit $fail
