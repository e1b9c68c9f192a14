#!/usr/bin/env bash
# morokuma_stage_same.sh ROOT BUILD MODE [NPROC]: a decomposition of a dimer (water's, or
# neon-argon) whose stages carry an extra one-electron term, against plain RHF runs with the same
# term. MODE:
#   ecp     SBKJC core potentials on both oxygens;
#   efield  an applied field with three nonzero components ($EFIELD);
#   dk      the second-order Douglas-Kroll Hamiltonian (RELWFN=DK);
#   resc    the RESC Hamiltonian (RELWFN=RESC);
#   dkfield DK in the field of efield;
#   dkc     Douglas-Kroll built in the contracted basis ($RELWFN MODEQR=0);
#   mcp     model core potentials (PP=MCP), on neon-argon instead of the water dimer;
#   nesc    the NESC Hamiltonian (RELWFN=NESC, bases in $DATAL and $DATAS).
# - Each monomer stage (its own atoms and basis only) equals the RHF of that monomer alone to
#   1e-9: a stage that took every atom's potential, the dimer's field or DK matrices, or its block
#   at the wrong basis offset, misses the second monomer by far more.
# - Each counterpoise stage (the monomer's nuclei in the dimer's basis) equals the RHF of the
#   monomer beside the other's ghost atoms (negative charges: basis, no charge or potential), to
#   1e-9: a stage that kept the other monomer's potentials or nuclei in the field misses it.
# - The complex stage (E3 AND E4) equals the RHF of the whole dimer to 1e-9.
# - ES + EX + PL + CT + MIX = DELTA-E to the print's rounding (5e-6), DELTA-E is the complex
#   minus the monomers and E(BSSE) the monomers minus the counterpoise runs (F12.6: 1e-6), and
#   DELTA-E(BSSE) = DELTA-E + E(BSSE) (2e-6); PL and CT are negative.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
mode=${3:-ecp}
deck_scratch morokuma-$mode
a='O 8.0  0.0    0.0     0.0
H 1.0  1.809  0.0     0.0
H 1.0 -0.453  1.7514  0.0'
b='O 8.0  5.6    0.0     0.0
H 1.0  6.707  0.0     1.430
H 1.0  6.707  0.0    -1.430'
case $mode in
  ecp) contrl='PP=SBKJC ICUT=12' basis='GBASIS=SBKJC' extra='' ;;
  efield) contrl='ICUT=12' basis='GBASIS=N31 NGAUSS=6' extra=' $EFIELD EVEC(1)=0.02,-0.01,0.015 $END' ;;
  dk) contrl='RELWFN=DK ICUT=12' basis='GBASIS=N31 NGAUSS=6' extra='' ;;
  resc) contrl='RELWFN=RESC ICUT=12' basis='GBASIS=N31 NGAUSS=6' extra='' ;;
  dkfield) contrl='RELWFN=DK ICUT=12' basis='GBASIS=N31 NGAUSS=6' extra=' $EFIELD EVEC(1)=0.02,-0.01,0.015 $END' ;;
  dkc) contrl='RELWFN=DK ICUT=12' basis='GBASIS=N31 NGAUSS=6' extra=' $RELWFN MODEQR=0 $END' ;;
  # Neon and argon with their built-in model potentials and bases (the atom's MCP line, then a
  # blank one): two unequal monomers, so a stage that took the other's potential or projector,
  # or the wrong block of functions, cannot agree by symmetry.
  mcp) contrl='PP=MCP ICUT=12' basis='' extra=''
    a='NE 10.0 0.0 0.0 0.0
MCP NR
'
    b='AR 18.0 0.3 0.2 4.6
MCP NR
' ;;
  # NESC reads its large- and small-component bases from $DATAL and $DATAS: the water dimer with
  # the STO-3G primitives uncontracted in all three groups.
  nesc) contrl='RELWFN=NESC' basis='' extra=''
    prims() {  # ATOM-LINE EXPONENT... (s shells; a trailing 'p' starts the p shells)
      local l=S e
      printf '%s\n' "$1"; shift
      for e in "$@"; do
        if [ "$e" = p ]; then l=P; continue; fi
        printf '   %s 1\n     1 %s 1.0\n' "$l" "$e"
      done
      printf '\n'
    }
    o='130.70932 23.808861 6.4436083 5.0331513 1.1695961 0.380389 p 5.0331513 1.1695961 0.380389'
    h='3.42525091 0.62391373 0.16885540'
    # shellcheck disable=SC2086
    a=$(prims 'O 8.0  0.0    0.0     0.0' $o; prims 'H 1.0  1.809  0.0     0.0' $h
        prims 'H 1.0 -0.453  1.7514  0.0' $h; printf x)
    # shellcheck disable=SC2086
    b=$(prims 'O 8.0  5.6    0.0     0.0' $o; prims 'H 1.0  6.707  0.0     1.430' $h
        prims 'H 1.0  6.707  0.0    -1.430' $h; printf x)
    a=${a%x} b=${b%x} a=${a%$'\n'} b=${b%$'\n'} ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
plain() {
  printf ' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR %s $END\n' "${3:-ENERGY}" "$contrl"
  [ -n "$basis" ] && printf ' $BASIS %s $END\n' "$basis"
  [ -n "$extra" ] && printf '%s\n' "$extra"
  [ -n "${3:-}" ] && printf ' $MOROKM BSSE=.TRUE. $END\n'
  local g groups=DATA
  [ "$mode" = nesc ] && groups='DATAS DATAL DATA'
  printf ' $SCF CONV=1.0E-10 $END\n'
  for g in $groups; do printf ' $%s\n%s\nC1\n%s\n $END\n' "$g" "$1" "$2"; done
}
plain "WATER 1" "$a" >mono1.inp
plain "WATER 2" "$b" >mono2.inp
plain "WATER DIMER" "$a
$b" >dimer.inp
# The monomers with negative charges (basis only), a trailing blank line kept.
ghost() { sed -E 's/^([A-Z]+) +([0-9])/\1 -\2/' <<<"$1"; printf x; }
ga=$(ghost "$a") gb=$(ghost "$b")
ga=${ga%x} gb=${gb%x}
ga=${ga%$'\n'} gb=${gb%$'\n'}
plain "WATER 1, GHOST WATER 2" "$a
$gb" >ghost1.inp
plain "GHOST WATER 1, WATER 2" "$ga
$b" >ghost2.inp
if [ "$mode" = ecp ]; then
  cp "$decks/morokuma_water_sbkjc.inp" moro.inp
else
  plain "WATER DIMER DECOMPOSED" "$a
$b" MOROKUMA >moro.inp
fi
fail=0
# The decomposition on NPROC processes (4th argument, 1 by default), the plain runs on one.
deck_run moro "${4:-1}" "NOT AVAILABLE YET" "ERROR|NOT AVAILABLE" "did not run"
for d in mono1 mono2 ghost1 ghost2 dimer; do
  deck_run $d 1 "NOT AVAILABLE YET" "ERROR|NOT AVAILABLE" "did not run"
done
[ $fail -eq 0 ] || exit 1
bad=0
final() { awk -v k="$2" '/FINAL RHF ENERGY IS/ {if (++n == k) {print $5; exit}}' "$1.out"; }
# The stage heading is followed by its SCF; the first final energy after it is the stage's.
stage() { awk -v h="$1" 'index($0, h) {on = 1} on && /FINAL RHF ENERGY IS/ {print $5; exit}' moro.out; }
same() {
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: no energy ('$2' '$3')"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }' ||
    { echo "$1: $2 but $3"; bad=1; }
}
m1=$(stage "RUNNING FOR MONOMER  1") m2=$(stage "RUNNING FOR MONOMER  2") e4=$(stage "RUNNING FOR E3 AND E4")
g1=$(stage "RUNNING FOR MONOMER (WITH BSSE)  1") g2=$(stage "RUNNING FOR MONOMER (WITH BSSE)  2")
p1=$(final mono1 1) p2=$(final mono2 1) pd=$(final dimer 1) q1=$(final ghost1 1) q2=$(final ghost2 1)
same "monomer 1 stage" "$m1" "$p1" 1e-9
same "monomer 2 stage" "$m2" "$p2" 1e-9
same "counterpoise stage 1" "$g1" "$q1" 1e-9
same "counterpoise stage 2" "$g2" "$q2" 1e-9
same "complex stage" "$e4" "$pd" 1e-9
# The table's lines by their labels, after its heading; the hartree column.
term() { awk -v k="$1" '/RESULTS OF KITAURA-MOROKUMA ANALYSIS/ {on = 1} on && index($0, k) {print $(NF - 1); exit}' moro.out; }
es=$(term "ENERGY             ES=") ex=$(term "ENERGY        EX=") pl=$(term "ENERGY              PL=")
ct=$(term "TRANSFER ENERGY           CT=") mix=$(term "ENERGY      MIX=")
de=$(term "INTERACTION ENERGY,   DELTA-E=") bs=$(term "CORRECTION,            E(BSSE)=")
deb=$(term "WITH BSSE,  DELTA-E(BSSE)=")
[ -n "$es" ] && [ -n "$ex" ] && [ -n "$pl" ] && [ -n "$ct" ] && [ -n "$mix" ] && [ -n "$de" ] && [ -n "$bs" ] &&
  [ -n "$deb" ] || { echo "the table is incomplete"; exit 1; }
same "ES+EX+PL+CT+MIX" "$(awk -v a="$es" -v b="$ex" -v c="$pl" -v d="$ct" -v e="$mix" 'BEGIN {printf "%.6f", a+b+c+d+e}')" "$de" 5e-6
same "DELTA-E" "$(awk -v d="$pd" -v a="$p1" -v b="$p2" 'BEGIN {printf "%.10f", d-a-b}')" "$de" 1e-6
same "E(BSSE)" "$(awk -v a="$p1" -v b="$p2" -v c="$q1" -v d="$q2" 'BEGIN {printf "%.10f", a+b-c-d}')" "$bs" 1e-6
same "DELTA-E(BSSE)" "$(awk -v a="$de" -v b="$bs" 'BEGIN {printf "%.6f", a+b}')" "$deb" 2e-6
awk -v p="$pl" -v c="$ct" -v b="$bs" 'BEGIN { exit !(p < 0 && c < 0 && b > 0) }' || { echo "PL $pl, CT $ct, E(BSSE) $bs"; bad=1; }
exit $bad
