#!/usr/bin/env bash
# neo_hessian.sh ROOT BUILD: RUNTYP=HESSIAN of HCN with a quantum H (6-31G, DZSPNB, DIAGZN; NUCOPT,
# the default of a NEO Hessian), $FORCE NVIB=2, at the centre-optimised equilibrium of the NEO
# optimisation (C-N 2.1630223, C-H centre 1.9591346 bohr):
#  - the force constants of C and N equal central differences (0.01 bohr, as the Hessian steps)
#    of the analytic gradients of NUCOPT GRADIENT runs, the centre searched again at every
#    displaced geometry, to 1e-5; the rows and columns of the quantum H are exactly zero;
#  - the analysis gives the H no mass and no mode (its components of the stretch are zero) and
#    takes modes 1 to 8 as rigid (five of C-N, three of the centre), with the NEO note;
#  - the C-N stretch frequency equals the second difference (0.005 bohr) of the centre-optimised
#    energies along the C-N distance, over the reduced mass of C and N, to 1 cm-1;
#  - the same molecule turned onto the x axis and moved, on two processes, gives the same
#    frequency (0.05 cm-1); its PROJCT=.TRUE. is switched off with the note;
#  - with NUCOPT=.FALSE. the centre is displaced with its atom, and the analysis folds its block
#    out of the force constants (F_cc - F_cq F_qq^-1 F_qc): the same frequency (0.05 cm-1);
#  - ammonia with one quantum H in the mirror plane (two-sided differences): Cs, whose image H
#    takes its force constants from the displaced one, gives the three vibrations of C1 (0.01 cm-1);
#  - a restart whose $VIB group holds the reference and the first two displaced points of the
#    run reads those three back and gives the same force constants (1e-5); with the energy of
#    the second displaced entry zeroed, that point is computed again (REDOVB), the restart finds
#    its place in $VIB again after the centre search has read $STATPT, and gives the same again.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch neohess
fail=0
zh=-1.9591346 zn=2.1630223
# deck NAME RUNTYP [dN] [ATOM COMPONENT STEP]: N moved along z by dN; ATOM (1 C, 2 N) moved by STEP.
deck() {
  local rows=("H 1.0 0.0 0.0 $zh" "C 6.0 0.0 0.0 0.0" "N 7.0 0.0 0.0 $zn") force=''
  if [ $# -gt 2 ]; then
    rows[2]="N 7.0 0.0 0.0 $(awk -v z=$zn -v d=$3 'BEGIN { printf "%.7f", z + d }')"
  fi
  if [ $# -gt 3 ]; then
    local p=(${rows[$4]})
    p[$((1 + $5))]=$(awk -v x="${p[$((1 + $5))]}" -v h="$6" 'BEGIN { printf "%.7f", x + h }')
    rows[$4]="${p[*]}"
  fi
  [ "$2" = HESSIAN ] && force=' $FORCE NVIB=2 $END'
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=$2 UNITS=BOHR ICUT=12 ISKPRP=1 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1.0E-10 \$END
 \$STATPT OPTTOL=1.0E-7 NSTEP=60 \$END
$force
 \$NEO NUNIQN=1 IUNIQN(1)=1 NEOSCF=DIAGZN BASNUC=DZSPNB NUCOPT=.TRUE. \$END
 \$DATA
HCN WITH A QUANTUM H $1
C1
$(printf '%s\n' "${rows[@]}")
 \$END
DECK
}
run() {
  local np=1
  [ "$1" = turned ] && np=2
  KORVID_SCRATCH=$work/scr-$1 "$root/korvid-run" "$1.inp" $np >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -q "SCF IS UNCONVERGED\|NaN" "$1.out"; then
    echo "FAIL: $1 did not run (status $rc)"; grep -E "ERROR|NOT AVAILABLE|UNCONVERGED" "$1.out" | head -3; fail=1
  fi
}
deck hess HESSIAN
deck em ENERGY -0.005
deck e0 ENERGY 0
deck ep ENERGY 0.005
names=(hess em e0 ep)
for a in 1 2; do
  for k in 1 2 3; do
    deck g${a}${k}p GRADIENT 0 $a $k 0.01
    deck g${a}${k}m GRADIENT 0 $a $k -0.01
    names+=(g${a}${k}p g${a}${k}m)
  done
done
# The molecule on the x axis, moved off the origin.
cat >turned.inp <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=HESSIAN UNITS=BOHR ICUT=12 ISKPRP=1 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1.0E-10 \$END
 \$STATPT OPTTOL=1.0E-7 NSTEP=60 \$END
 \$FORCE NVIB=2 PROJCT=.TRUE. \$END
 \$NEO NUNIQN=1 IUNIQN(1)=1 NEOSCF=DIAGZN BASNUC=DZSPNB NUCOPT=.TRUE. \$END
 \$DATA
HCN WITH A QUANTUM H, TURNED AND MOVED
C1
H 1.0 $(awk -v z=$zh 'BEGIN { printf "%.7f", z + 0.3 }') 0.2 -0.1
C 6.0 0.3 0.2 -0.1
N 7.0 $(awk -v z=$zn 'BEGIN { printf "%.7f", z + 0.3 }') 0.2 -0.1
 \$END
DECK
names+=(turned)
# The centre held on its atom and displaced with it (NUCOPT=.FALSE.): the analysis folds the
# centre's block out of the full force constants.
sed 's/NUCOPT=.TRUE./NUCOPT=.FALSE./' hess.inp >held.inp
names+=(held)
# Ammonia with one quantum H in the mirror plane, in Cs (the image H filled from the displaced one)
# and in C1.
for g in cs c1; do
  {
    printf ' $CONTRL SCFTYP=RHF RUNTYP=HESSIAN UNITS=BOHR ICUT=12 ISKPRP=1 $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n'
    printf ' $SCF CONV=1.0E-10 $END\n $STATPT OPTTOL=1.0E-7 NSTEP=60 $END\n $FORCE NVIB=2 $END\n'
    printf ' $NEO NUNIQN=1 IUNIQN(1)=2 NEOSCF=DIAGZN BASNUC=DZSPNB $END\n $DATA\nAMMONIA WITH ONE QUANTUM H\n'
    if [ $g = cs ]; then printf 'CS\n\n'; else printf 'C1\n'; fi
    printf 'N 7.0 0.0 0.0 0.0\nH 1.0 -0.7 1.77 0.0\nH 1.0 -0.7 -0.885 1.5329\n'
    [ $g = c1 ] && printf 'H 1.0 -0.7 -0.885 -1.5329\n'
    printf ' $END\n'
  } >nh3$g.inp
done
names+=(nh3cs nh3c1)
runs "${names[@]}"

# The last $HESS group of a punch (the searches punch their own on the way), one value a line.
hessian() { awk '/^ \$HESS/ { n = 0; h = 1; getline; next } h && /\$END/ { h = 0; next }
  h { s = substr($0, 6); while (length(s) >= 15) { v[n++] = substr(s, 1, 15) + 0; s = substr(s, 16) } }
  END { for (i = 0; i < n; i++) printf "%.10e\n", v[i] }' "$1.dat"; }
grad() { awk '/^ \$GRAD/ { g = 1; n = 0; getline; next } g && /\$END/ { g = 0; next }
  g { v[n++] = $3; v[n++] = $4; v[n++] = $5 } END { for (i = 0; i < n; i++) print v[i] }' "$1.dat"; }
energy() { awk '/FINAL RHF ENERGY IS/ { e = $5 } END { print e }' "$1.out"; }
freq() { awk -F'FREQUENCY=' -v m="$2" '$1 ~ "^MODE +" m " +$" { f = $2 + 0 } END { printf "%.5f\n", f }' "$1.dat"; }

mapfile -t h < <(hessian hess)
check "81 force constants" "a == 81" "${#h[@]}"
if [ ${#h[@]} -eq 81 ]; then
  # The H rows and columns.
  nz=0
  for i in 0 1 2; do for j in $(seq 0 8); do
    for v in "${h[$((9 * i + j))]}" "${h[$((9 * j + i))]}"; do
      awk -v x="$v" 'BEGIN { exit !(x != 0) }' && nz=$((nz + 1))
    done
  done; done
  check "the quantum H rows and columns are zero" "a == 0" "$nz"
  # Columns of C (1) and N (2) against the gradient differences, the matrix symmetrised as the
  # Hessian is.
  declare -A fd
  for a in 1 2; do for k in 1 2 3; do
    mapfile -t gp < <(grad g${a}${k}p)
    mapfile -t gm < <(grad g${a}${k}m)
    c=$((3 * a + k - 1))
    for r in $(seq 3 8); do
      fd[$r,$c]=$(awk -v p="${gp[$r]}" -v m="${gm[$r]}" 'BEGIN { printf "%.10e", (p - m) / 0.02 }')
    done
  done; done
  worst=0
  for r in $(seq 3 8); do for c in $(seq 3 8); do
    d=$(awk -v a="${fd[$r,$c]}" -v b="${fd[$c,$r]}" -v x="${h[$((9 * c + r))]}" \
      'BEGIN { d = x - (a + b) / 2; print d < 0 ? -d : d }')
    worst=$(awk -v w=$worst -v d=$d 'BEGIN { print (d > w ? d : w) }')
  done; done
  check "force constants against differences of the NUCOPT gradients" "a < 1e-5" "$worst"
fi
grep -q "NEO QM NUCLEI ARE EXCLUDED FROM THE VIB ANALYSIS" hess.out || { echo "FAIL: no NEO note"; fail=1; }
grep -q "MODES 1 TO 8 ARE TAKEN AS ROTATIONS AND TRANSLATIONS." hess.out ||
  { echo "FAIL: modes 1 to 8 are not the rigid ones"; fail=1; }
grep -q "^ *1 *H *0.00000$" hess.out || { echo "FAIL: the quantum H is weighed"; fail=1; }
# The stretch (mode 9) on the punch: the H components zero.
hrow=$(awk '$1 == "MODE" && $2 == 9 { getline; print ($1 == 0 && $2 == 0 && $3 == 0) }' hess.dat)
check "the stretch has no H component" "a == 1" "$hrow"
# The stretch from the energies: k over the reduced mass of C and N, in cm-1.
nu=$(awk -v m="$(energy em)" -v z="$(energy e0)" -v p="$(energy ep)" 'BEGIN {
  k = (p - 2 * z + m) / 0.005^2; mu = 12.0 * 14.00307 / (12.0 + 14.00307); printf "%.4f", sqrt(k / mu * 26424610.0) }')
check "the stretch frequency against the second difference of the optimised energy (cm-1)" \
  "(a - b) < 1 && (a - b) > -1" "$(freq hess 9)" "$nu"
grep -q "SETTING PROJCT = .FALSE." turned.out || { echo "FAIL: PROJCT was not switched off"; fail=1; }
check "the turned molecule on two processes, the same frequency (cm-1)" \
  "(a - b) < 0.05 && (a - b) > -0.05" "$(freq turned 9)" "$(freq hess 9)"
check "the centre held on its atom and folded out, the same frequency (cm-1)" \
  "(a - b) < 0.05 && (a - b) > -0.05" "$(freq held 9)" "$(freq hess 9)"
grep -q "NEO QM NUCLEI ARE EXCLUDED" held.out && { echo "FAIL: the NUCOPT note without NUCOPT"; fail=1; }
for m in 10 11 12; do
  check "ammonia(qH) mode $m, Cs against C1 (cm-1)" "(a - b) < 0.01 && (a - b) > -0.01" \
    "$(freq nh3cs $m)" "$(freq nh3c1 $m)"
done
check "three ammonia vibrations" "a > 1000" "$(freq nh3c1 10)"

# The restart from the first three entries of IRCDATA.
irc=scr-hess/hess.irc
{ sed '/^ \$DATA/,$d' hess.inp; sed -n '/^ \$DATA/,/^ \$END/p' hess.inp;
  awk '/^ \$VIB/ { v = 1 } v && /IVIB=/ { n++ } v && n <= 3 { print } ' "$irc"; printf ' $END\n'; } >again.inp
check "three \$VIB entries" "a == 3" "$(grep -c 'IVIB=' again.inp)"
run again
grep -q "THEREFORE, THIS IS A NUMERICAL HESSIAN RESTART." again.out || { echo "FAIL: no restart"; fail=1; }
check "the restart read three entries" "a == 3" "$(grep -c '^ IVIB=' again.out)"
mapfile -t h2 < <(hessian again)
again=$(paste <(printf '%s\n' "${h[@]}") <(printf '%s\n' "${h2[@]}") |
  awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > w) w = d; n++ } END { print n == 81 ? w : 1 }')
# The points the restart computes end their centre searches elsewhere within OPTTOL (1e-7) of the
# optimum than the first run's did: their gradients agree to about 5e-8, the force constants to
# about 2e-6, within the tolerance of the differences above.
check "the restart gives the same force constants" "a < 1e-5" "$again"
# The same restart with the energy of its second displaced point zeroed: that point is computed again.
sed 's/\(IATOM=   2 ICOORD=   2 E=\).*/\1        0.0000000000/' again.inp >redo.inp
run redo
grep -q "RECALCULATING THE GRADIENT FOR THIS POINT SINCE THE ENERGY WAS" redo.out ||
  { echo "FAIL: the zero-energy entry was not recomputed"; fail=1; }
mapfile -t h3 < <(hessian redo)
redo=$(paste <(printf '%s\n' "${h[@]}") <(printf '%s\n' "${h3[@]}") |
  awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > w) w = d; n++ } END { print n == 81 ? w : 1 }')
grep -q "CORRECT POSITION IN \$VIB GROUP IS NOW RELOCATED." redo.out ||
  { echo "FAIL: the restart did not find its place in \$VIB again"; fail=1; }
check "the recomputed point gives the same force constants" "a < 1e-5" "$redo"
exit $fail
