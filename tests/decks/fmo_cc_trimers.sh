#!/usr/bin/env bash
# fmo_cc_trimers.sh ROOT BUILD: FMO3 with coupled-cluster trimers (CCTYP=CCSD(T), NBODY=3, bohr,
# 6-31G, default frozen core, RESDIM=0, RITRIM 0,0,0,0, $SCF CONV=1.0E-09, $FMOPRP CONV=1.0E-08)
# against korvid's own runs. Checked:
# - three waters: the trimer holds every atom in no field, so Ecorr(3) and the FMO3-CCSD(T) line
#   are the plain CCSD(T) energy of the trimer, the FMO3-CCSD and FMO3-MP2 lines its CCSD and
#   MBPT(2) energies, Euncorr(3) its RHF energy (1e-8);
# - three waters in STO-3G with diffuse sp shells (DIFFSP) with CCTYP=CCSD(TQ) and CR-CCL
#   ($SYSTEM MWORDS=20, $CCINP ICONV=8): the trimers keep the quadruples and CR-CCL energies too:
#   Ecorr(3) is the plain trimer's CCSD(TQ),B and CCSD(2)_T energy, the five FMO3 quadruples lines
#   and the FMO3-CCSD(2)_T and FMO3-CR-CCSD(T)_L lines its totals (1e-8; found up to 1.3e-9);
# - four waters: the FMO3-MP2 line of the CC run is Ecorr(3) of the FMO3-MP2 run (the coupled-
#   cluster lines take each n-mer's MBPT(2) energy by the same expansion, 1e-8), Euncorr(3) the
#   FMO3-RHF total of that run (1e-8), and the FMO3-CCSD(T) line is Ecorr(3) (1e-9);
#   on 4 processes in two groups (trimers dealt to both) every total and line is the same (1e-9);
# - three waters, layer 1 RHF, layer 2 CCSD(T) with fragments 2 and 3: the trimer is of layer 1,
#   its increment measured there (its pair 3,2 of layer 2 computed in layer 1 too), so Ecorr(3) is
#   the RHF trimer plus the CCSD(T) correlation energy of pair 3,2 of the one-layer run (EFMOc -
#   EFMOu, 2e-8; the pair of layer 2 taken off the RHF trimer would give the RHF energy), the
#   FMO3-CCSD(T) line is Ecorr(3) and the FMO3 correlation energies of the coupled-cluster lines are
#   those of FMO2 (1e-9), the FMO2-CCSD(T) one that of pair 3,2 (2e-8);
# - coupled-cluster trimers in the lower of two layers: layer 1 CCSD, layer 2 RHF with fragments 2
#   and 3: E(3) - E(2), at both levels, is the three-body term of the one-layer FMO3 run (the
#   trimer and all its terms in layer 1, computed as in one layer), and so are the three-body terms
#   of the FMO-CCSD and FMO-MP2 lines (each FMO3 line less its FMO2 line; 1e-8); Ecorr(3) is not
#   the plain CCSD trimer's (the RHF pair 3,2 of layer 2 stays in E(2)); the FMO1 lines hold
#   fragment 1's correlation energy only (fragments 2 and 3 keep none of layer 1's in layer 2): the
#   FMO1-CCSD correlation energy is fragment 1's EFMOc - EFMOu of layer 1 (1e-8);
# - the three waters resumed from the energy groups they punched, on the first run's scratch files:
#   IREST=9 computes nothing, IREST=4 the trimer from the densities of the FMO file, and both give
#   the first run's Ecorr, Euncorr and Edelta of E(1), E(2), E(3) (2e-9, the punched digits); the
#   groups keep no coupled-cluster levels, so the run says it prints no coupled-cluster lines.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocc3
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
water_d="O 8 -4.9 -2.2 1.1
H 1 -3.3 -3.1 0.8
H 1 -5.2 -1.9 2.9"

top() {  # top CONTRL-WORDS
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $1 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME CONTRL-WORDS ATOMS...
  local name=$1 contrl=$2; shift 2
  { top "$contrl"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS FMO-WORDS ATOMS...: one water a fragment
  local name=$1 contrl=$2 words=$3; shift 3
  local indat
  indat=$(for f in $(seq 1 $#); do printf '%s,%s,%s,' "$f" "$f" "$f"; done)
  {
    top "$contrl"
    echo " \$FMOPRP CONV=1.0E-08 \$END"
    echo " \$FMO    NFRAG=$# NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0"
    echo "   INDAT(1)=${indat%,}"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'
    case $words in *NLAYER=2*) printf 'H-2 1\nO-2 8\n' ;; esac
    echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err" ||
    { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
}
total() { grep -E "Total energy of the molecule: E$2 *\($3\)=" "$1.out" | tail -1 | sed 's/.*=//' | awk '{print $1}'; }
ccline() { grep -F " FMO3-$2" "$1.out" | tail -1 | awk '{print $NF}'; }  # ccline NAME METHOD: its total
plainv() { awk -v t="$2" 'index($0, t) {print $3}' "$1.out" | tail -1; }
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}

w3=("$water_a" "$water_b" "$water_c")
w4=("$water_a" "$water_b" "$water_c" "$water_d")
plain trimer "CCTYP=CCSD(T)" "${w3[@]}"
fmo tri "CCTYP=CCSD(T)" "" "${w3[@]}"
fmo four "CCTYP=CCSD(T)" "" "${w4[@]}"
fmo four_mp2 "MPLEVL=2" "" "${w4[@]}"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SYSTEM MEMPXJ=5 $END\n $SCF/' four.inp >four_groups.inp
for t in "CCSD(TQ)" CR-CCL; do
  n=$(tr -d '()' <<<"$t" | tr 'A-Z-' 'a-z_')
  plain "trimer_$n" "CCTYP=$t" "${w3[@]}"
  fmo "tri_$n" "CCTYP=$t" "" "${w3[@]}"
  sed -i 's/^ \$SCF/ $SYSTEM MWORDS=20 $END\n $SCF/' "trimer_$n.inp" "tri_$n.inp"
  # In STO-3G with diffuse sp shells (CC needs more virtual than occupied orbitals), both sides:
  # the quadruples and CR-CCL of the 6-31G trimers took half the deck's CPU. The amplitudes to
  # 1e-8 (ICONV=8): at the default 1e-7 the plain run's energies lay 5e-9 off the fragment ones.
  sed -i 's/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3 DIFFSP=.TRUE./; s/^ \$SCF/ $CCINP ICONV=8 $END\n $SCF/' "trimer_$n.inp" "tri_$n.inp"
done
fmo layers "" "NLAYER=2 LAYER(1)=1,2,2 CCTYP(1)=NONE,CCSD(T)" "${w3[@]}"
fmo layers_low "" "NLAYER=2 LAYER(1)=1,2,2 CCTYP(1)=CCSD,NONE" "${w3[@]}"
for d in trimer tri four four_mp2 layers trimer_ccsdtq tri_ccsdtq trimer_cr_ccl tri_cr_ccl; do deck_bg run $d; done
deck_wait
run four_groups 4
run layers_low
# The restarts.
mkdir -p keep
cp tri.inp rst.inp
KORVID_SCRATCH=$PWD/keep run rst
mv rst.out rst_first.out
awk '/^ \$VEC/ {v = 1; next} v && /^ \$END/ {v = 0; next} v {next}
     /^ \$FMOEN/ {g = 1; print; next} g && /^ \$END/ {print " $END"; g = 0; next}
     g && (/^ +[0-9]+ +[0-9]+ / || /^              /) {print}' rst.dat >rst.groups
for r in 9 4; do
  { sed "s/^ \$FMOPRP CONV=1.0E-08/ \$FMOPRP CONV=1.0E-08 IREST=$r/" tri.inp; cat rst.groups; } >rst.inp
  KORVID_SCRATCH=$PWD/keep run rst
  mv rst.out rst_$r.out
done

same "tri Ecorr(3)" "$(total tri corr 3)" "$(plainv trimer 'CCSD(T) ENERGY:')" 1e-8
same "tri FMO3-CCSD(T) line" "$(ccline tri 'CCSD(T),')" "$(plainv trimer 'CCSD(T) ENERGY:')" 1e-8
same "tri FMO3-CCSD line" "$(ccline tri 'CCSD, ')" "$(plainv trimer 'CCSD    ENERGY:')" 1e-8
same "tri FMO3-MP2 line" "$(ccline tri 'MP2, ')" "$(plainv trimer 'MBPT(2) ENERGY:')" 1e-8
same "tri Euncorr(3)" "$(total tri uncorr 3)" "$(awk '/FINAL RHF ENERGY IS/ {print $5}' trimer.out | tail -1)" 1e-8
# The total of a plain run's line holding TEXT: the number after "ENERGY:".
plainline() { awk -v t="$2" 'index($0, t) {s = $0; sub(/.*ENERGY:/, "", s); split(s, f, " "); v = f[1]} END {print v}' "$1.out"; }
same "tri CCSD(TQ) Ecorr(3)" "$(total tri_ccsdtq corr 3)" "$(plainline trimer_ccsdtq ' CCSD(TQ),B  ENERGY:')" 1e-8
for q in "CCSD(TQ),B" "R1-CCSD(TQ),A" "R1-CCSD(TQ),B" "R2-CCSD(TQ),A" "R2-CCSD(TQ),B"; do
  same "tri FMO3-$q line" "$(ccline tri_ccsdtq "$q ")" "$(plainline trimer_ccsdtq " $q  ENERGY:")" 1e-8
done
same "tri CR-CCL Ecorr(3)" "$(total tri_cr_ccl corr 3)" "$(plainline trimer_cr_ccl 'OR CCSD(2)_T  ENERGY:')" 1e-8
same "tri FMO3-CCSD(2)_T line" "$(ccline tri_cr_ccl 'CCSD(2)_T,')" "$(plainline trimer_cr_ccl 'OR CCSD(2)_T  ENERGY:')" 1e-8
same "tri FMO3-CR-CCSD(T)_L line" "$(ccline tri_cr_ccl 'CR-CCSD(T)_L,')" \
  "$(plainline trimer_cr_ccl 'CR-CC(2,3) OR CR-CCSD(T)_L ENERGY:')" 1e-8
same "four FMO3-MP2 line" "$(ccline four 'MP2, ')" "$(total four_mp2 corr 3)" 1e-8
same "four Euncorr(3)" "$(total four uncorr 3)" "$(total four_mp2 uncorr 3)" 1e-8
same "four FMO3-CCSD(T) line" "$(ccline four 'CCSD(T),')" "$(total four corr 3)" 1e-9
for n in 1 2 3; do
  for l in corr uncorr; do same "four_groups E$l($n)" "$(total four_groups $l $n)" "$(total four $l $n)" 1e-9; done
done
for m in 'MP2, ' 'CCSD, ' 'CCSD(T),'; do
  same "four_groups FMO3-$m line" "$(ccline four_groups "$m")" "$(ccline four "$m")" 1e-9
done
# Layer 2 CCSD(T) (fragments 2 and 3), layer 1 RHF: the trimer is of layer 1, so E(3) is the RHF
# trimer plus the CCSD(T) correlation energy of pair 3,2, and the coupled-cluster lines add no
# trimer term to those of two bodies.
erhf=$(awk '/FINAL RHF ENERGY IS/ {print $5}' trimer.out | tail -1)
c32=$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" \
  "$(grep -E " iFrag= +3 jFrag= +2 EFMOc=" tri.out | tail -1 | awk '{print $NF}')" \
  "$(grep -E " iFrag= +3 jFrag= +2 EFMOu=" tri.out | tail -1 | awk '{print $6}')" 2>/dev/null)
corrof() { grep -F " FMO$2-$3" "$1.out" | tail -1 | awk '{print $(NF-3)}'; }  # corrof NAME LEVEL METHOD
same "layers Ecorr(3)" "$(total layers corr 3)" "$(python3 -c "print($erhf + ${c32:-nan})" 2>/dev/null)" 2e-8
# (the pair of layer 2 taken off the RHF trimer of layer 1 would leave the RHF energy)
python3 -c "import sys; sys.exit(not abs(float(sys.argv[1])) > 1e-4)" "${c32:-nan}" 2>/dev/null ||
  { echo "FAIL: tri: the correlation energy of pair 3,2 [${c32:-}] is not above 1e-4"; fail=1; }
same "layers FMO3-CCSD(T) line" "$(ccline layers 'CCSD(T),')" "$(total layers corr 3)" 1e-9
for m in 'MP2, ' 'CCSD, ' 'CCSD(T),'; do
  same "layers FMO3-$m correlation" "$(corrof layers 3 "$m")" "$(corrof layers 2 "$m")" 1e-9
done
same "layers FMO2-CCSD(T) correlation" "$(corrof layers 2 'CCSD(T),')" "${c32:-nan}" 2e-8
# Layer 1 CCSD, layer 2 RHF (fragments 2 and 3): the trimer's term is that of layer 1 alone, which
# computes every fragment as the one-layer run does (tri's CCSD and MBPT(2) lines of two and three
# bodies).
line() { grep -F " FMO$2-$3" "$1.out" | tail -1 | awk '{print $NF}'; }  # line NAME LEVEL METHOD: its total
d3() { python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$1" "$2" 2>/dev/null; }
same "layers_low Ecorr(3) - Ecorr(2)" "$(d3 "$(total layers_low corr 3)" "$(total layers_low corr 2)")" \
  "$(d3 "$(line tri 3 'CCSD, ')" "$(line tri 2 'CCSD, ')")" 1e-8
same "layers_low Euncorr(3) - Euncorr(2)" "$(d3 "$(total layers_low uncorr 3)" "$(total layers_low uncorr 2)")" \
  "$(d3 "$(total tri uncorr 3)" "$(total tri uncorr 2)")" 1e-8
for m in 'CCSD, ' 'MP2, '; do
  same "layers_low FMO3-$m line less FMO2-$m" "$(d3 "$(line layers_low 3 "$m")" "$(line layers_low 2 "$m")")" \
    "$(d3 "$(line tri 3 "$m")" "$(line tri 2 "$m")")" 1e-8
done
same "layers_low FMO3-CCSD line" "$(ccline layers_low 'CCSD, ')" "$(total layers_low corr 3)" 1e-9
# (with the RHF pair 3,2 of layer 2 taken off the CCSD trimer, Ecorr(3) would be the plain one's)
python3 -c "import sys; sys.exit(not abs(float(sys.argv[1]) - float(sys.argv[2])) > 1e-4)" \
  "$(total layers_low corr 3)" "$(plainv trimer 'CCSD    ENERGY:')" 2>/dev/null ||
  { echo "FAIL: layers_low Ecorr(3) is the plain CCSD trimer's"; fail=1; }
c1=$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" \
  "$(awk '/1\(frg00001,L1\)/ {print $2; exit}' layers_low.out)" \
  "$(awk '/1\(frg00001,L1\)/ {print $3; exit}' layers_low.out)" 2>/dev/null)
same "layers_low FMO1-CCSD correlation" "$(corrof layers_low 1 'CCSD, ')" "${c1:-nan}" 1e-8
for r in 9 4; do
  for n in 1 2 3; do
    for l in corr uncorr delta; do
      same "restart IREST=$r E$l($n)" "$(total rst_$r $l $n)" "$(total rst_first $l $n)" 2e-9
    done
  done
  grep -qF "No coupled-cluster lines in a restart from the energy groups" rst_$r.out ||
    { echo "FAIL: rst_$r does not say it prints no coupled-cluster lines"; fail=1; }
  ! grep -qF " FMO3-CCSD(T)," rst_$r.out || { echo "FAIL: rst_$r prints coupled-cluster lines"; fail=1; }
done
grep -q "kFrag=" rst_9.out && { echo "FAIL: IREST=9 computes the trimer"; fail=1; }
grep -q "kFrag=" rst_4.out || { echo "FAIL: IREST=4 does not compute the trimer"; fail=1; }
exit $fail
