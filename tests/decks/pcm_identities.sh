#!/usr/bin/env bash
# pcm_identities.sh ROOT BUILD: the continuum model has no peer program here, so its runs are
# checked against each other and against limits:
#  - water RHF/6-31G(d) in water: the iterative C-PCM (IEF=-10) and the stored matrix (IEF=10) give
#    the same free energy (1e-6); DIRSCF on and off (1e-8), IDIRCT=0 and 1 (1e-8), 1 and 4
#    processes (1e-7; stored C-PCM 1 and 2 processes), the molecule moved as a whole (1e-8) and
#    MODPAR=2 (no gas-phase pass, 1e-8) change nothing; 240 triangles a sphere change the free
#    energy by less than 0.2 kcal/mol;
#  - the results block adds up: internal energy + electrostatic interaction = free energy, total
#    interaction = electrostatic interaction, and the three gas-to-solvent numbers are equal and are
#    the difference of the two passes in kcal/mol;
#  - a dielectric constant of 1 gives the gas-phase energy of the first pass to 1e-9 (RHF, RKS
#    B3LYP, the D-PCM limit);
#  - UHF and ROHF (OH) and one-pair GVB (CH2) converge in water, iterative and stored alike (1e-6),
#    UHF also with DIRSCF (1e-8);
#  - Li+ in one sphere without Gauss-law scaling (ICOMP=0): within 0.5 % of the Born energy on 60,
#    240 and 960 triangles, and closer on 960 than on 60, for IEF=-10, 10 and 0 (D-PCM halves its
#    error at each step; C-PCM's self term makes its 60-triangle error small by chance).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
deck_scratch pcm
fail=0

water='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'
moved='O 8.0 1.3 -0.7 1.911027401228
H 1.0 1.3 0.717294490791 3.044862993861
H 1.0 1.3 -2.117294490791 3.044862993861'

# deck NAME SCFTYP "CONTRL WORDS" "PCM WORDS" "OTHER GROUPS" ATOMS
deck() {
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=$2 RUNTYP=ENERGY UNITS=BOHR $3 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$PCM $4 \$END
$5
 \$DATA
PCM IDENTITY $1
C1
$6
 \$END
DECK
}
free() { awk '/FREE ENERGY IN SOLVENT = / { print $NF == "A.U." ? $(NF-1) : $NF; exit }' "$1.out"; }
field() {  # field NAME LABEL: the number before A.U. on the first line holding LABEL
  awk -v l="$2" 'index($0, l) { print $(NF-1); exit }' "$1.out"
}
final() {  # final NAME K: the energy of the K-th FINAL line
  awk -v k="$2" '/FINAL .* ENERGY IS/ { if (++n == k) { print $5; exit } }' "$1.out"
}
same() {  # same A B TOL WHAT
  local a=$1 b=$2
  if [ -z "$a" ] || [ -z "$b" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$a" -v b="$b" -v t="$3" -v w="$4" 'BEGIN {
    d = a - b; if (d < 0) d = -d
    printf "%-58s %s %s diff %.1e\n", w, a, b, d
    exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}

# Water in water.
deck iter RHF "" "SOLVNT=WATER" " \$SCF NCONV=10 \$END" "$water"
deck stored RHF "" "SOLVNT=WATER IEF=10" " \$SCF NCONV=10 \$END" "$water"
deck direct RHF "" "SOLVNT=WATER" " \$SCF NCONV=10 DIRSCF=.TRUE. \$END" "$water"
deck direct_stored RHF "" "SOLVNT=WATER IEF=10" " \$SCF NCONV=10 DIRSCF=.TRUE. \$END" "$water"
deck idirct0 RHF "" "SOLVNT=WATER" " \$SCF NCONV=10 \$END
 \$PCMITR IDIRCT=0 \$END" "$water"
deck moved RHF "" "SOLVNT=WATER" " \$SCF NCONV=10 \$END" "$moved"
deck modpar2 RHF "" "SOLVNT=WATER MODPAR=2" " \$SCF NCONV=10 \$END" "$water"
deck fine RHF "" "SOLVNT=WATER" " \$SCF NCONV=10 \$END
 \$TESCAV NTSALL=240 \$END" "$water"
for n in iter stored direct direct_stored idirct0 moved modpar2 fine; do run $n; done
cp iter.inp iter4.inp
run iter4 4
cp stored.inp stored2.inp
run stored2 2
for n in direct direct_stored; do
  grep -q "DIRECT SCF CALCULATION" $n.out || { echo "FAIL: $n is not a direct SCF"; fail=1; }
done
same "$(free iter)" "$(free stored)" 1e-6 "water: iterative and stored C-PCM"
same "$(free iter)" "$(free direct)" 1e-8 "water: iterative C-PCM, DIRSCF on and off"
same "$(free stored)" "$(free direct_stored)" 1e-8 "water: stored C-PCM, DIRSCF on and off"
same "$(free iter)" "$(free idirct0)" 1e-8 "water: IDIRCT=0 and 1"
same "$(free iter)" "$(free iter4)" 1e-7 "water: iterative C-PCM, 1 and 4 processes"
same "$(free stored)" "$(free stored2)" 1e-7 "water: stored C-PCM, 1 and 2 processes"
same "$(free iter)" "$(free moved)" 1e-8 "water: the molecule moved as a whole"
same "$(free iter)" "$(free modpar2)" 1e-8 "water: MODPAR=2, no gas-phase pass"
if grep -q "ENERGY CHANGE FROM GAS PHASE" modpar2.out || [ "$(grep -c 'FINAL RHF ENERGY' modpar2.out)" != 1 ]; then
  echo "FAIL: MODPAR=2 ran a gas-phase pass or printed a change from it"; fail=1
fi
same "$(free iter)" "$(free fine)" 3.187e-4 "water: 240 triangles, within 0.2 kcal/mol"

# The results block of the default run.
efree=$(free iter) eint=$(field iter "INTERNAL ENERGY IN SOLVENT = ") es=$(field iter "ELECTROSTATIC INTERACTION    ")
total=$(field iter "TOTAL INTERACTION (DELTA")
same "$(awk -v a="$eint" -v b="$es" 'BEGIN { printf "%.10f", a + b }')" "$efree" 2e-10 "results: internal + electrostatic = free energy"
same "$total" "$es" 0 "results: total interaction = electrostatic interaction"
read -r g1 g2 g3 <<<"$(awk '/ENERGY CHANGE FROM GAS PHASE/ { getline; getline; print $1, $2, $3; exit }' iter.out)"
same "$g1" "$g2" 0 "results: ELEC = ELEC+CAV"
same "$g1" "$g3" 0 "results: ELEC = ELEC+CAV+DIS+REP"
same "$g1" "$(awk -v a="$(final iter 2)" -v b="$(final iter 1)" 'BEGIN { printf "%.3f", (a - b) * 627.509541 }')" 0.0011 \
  "results: the change is the difference of the passes"

# A dielectric constant of 1.
deck eps1 RHF "" "SOLVNT=INPUT EPS=1.0 RSOLV=1.385" " \$SCF NCONV=10 \$END" "$water"
deck eps1_dpcm RHF "" "SOLVNT=INPUT EPS=1.0 RSOLV=1.385 IEF=0" " \$SCF NCONV=10 \$END" "$water"
deck eps1_b3lyp RHF "DFTTYP=B3LYP" "SOLVNT=INPUT EPS=1.0 RSOLV=1.385" " \$SCF NCONV=10 \$END" "$water"
for n in eps1 eps1_dpcm eps1_b3lyp; do
  run $n
  same "$(final $n 1)" "$(final $n 2)" 1e-9 "EPS=1: $n, gas phase and solvent"
done

# Open shells and GVB in water.
oh='O 8.0 0.0 0.0 0.0
H 1.0 0.0 0.0 1.83'
ch2='C 6.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.870828728 1.039349293
H 1.0 0.0 -1.870828728 1.039349293'
for ief in -10 10; do
  deck uhf_$ief UHF "MULT=2" "SOLVNT=WATER IEF=$ief" " \$SCF NCONV=10 \$END" "$oh"
  deck rohf_$ief ROHF "MULT=2" "SOLVNT=WATER IEF=$ief" " \$SCF NCONV=10 \$END" "$oh"
  deck gvb_$ief GVB "" "SOLVNT=WATER IEF=$ief" " \$SCF NCO=3 NPAIR=1 NCONV=9 \$END" "$ch2"
  for n in uhf_$ief rohf_$ief gvb_$ief; do run $n; done
done
deck uhf_direct UHF "MULT=2" "SOLVNT=WATER" " \$SCF NCONV=10 DIRSCF=.TRUE. \$END" "$oh"
run uhf_direct
same "$(free uhf_-10)" "$(free uhf_10)" 1e-6 "OH UHF: iterative and stored C-PCM"
same "$(free uhf_-10)" "$(free uhf_direct)" 1e-8 "OH UHF: DIRSCF on and off"
same "$(free rohf_-10)" "$(free rohf_10)" 1e-6 "OH ROHF: iterative and stored C-PCM"
same "$(free gvb_-10)" "$(free gvb_10)" 1e-6 "CH2 GVB: iterative and stored C-PCM"

# Li+ in one sphere without Gauss-law scaling against the Born energy.
born=-0.104485335677
for ief in -10 10 0; do
  first=1
  for nts in 60 240 960; do
    name=li_${ief}_$nts
    cat >"$name.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICHARG=1 \$END
 \$GUESS GUESS=HCORE \$END
 \$SCF NCONV=10 \$END
 \$PCM SOLVNT=WATER IEF=$ief ICOMP=0 \$END
 \$PCMCAV RIN(1)=2.5 ALPHA(1)=1.0 \$END
 \$TESCAV NTSALL=$nts \$END
 \$DATA
LI+ IN ONE SPHERE
C1
LI 3.0 0.0 0.0 0.0
   S 3
     1 16.1195748 0.154328967295
     2 2.9362007  0.535328142282
     3 0.7946505  0.444634542185

 \$END
DECK
    run "$name"
    es=$(field "$name" "ELECTROSTATIC INTERACTION    ")
    err=$(awk -v a="$es" -v b="$born" 'BEGIN { d = (a - b) / b; if (d < 0) d = -d; printf "%.6e", d }')
    printf "%-58s %s relative error %s\n" "Li+ IEF=$ief, $nts triangles" "$es" "$err"
    if ! awk -v e="$err" 'BEGIN { exit (e < 0.005 ? 0 : 1) }'; then
      echo "FAIL: Li+ IEF=$ief, $nts triangles: not within 0.5 %"; fail=1
    fi
    [ "$nts" = 60 ] && first=$err
    if [ "$nts" = 960 ] && ! awk -v e="$err" -v f="$first" 'BEGIN { exit (e < f ? 0 : 1) }'; then
      echo "FAIL: Li+ IEF=$ief: 960 triangles are not closer to the Born energy than 60"; fail=1
    fi
  done
done
exit $fail
