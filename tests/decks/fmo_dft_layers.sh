#!/usr/bin/env bash
# fmo_dft_layers.sh ROOT BUILD: FMO2 of a water trimer (6-31G, bohr, $SCF CONV=1.0E-09, every
# functional on NRAD=32 NLEB=50 on both sides of each check, $FMOPRP CONV=1.0E-09) with two layers, one Kohn-Sham and one without DFT, against korvid's own
# one-layer runs (no packaged program runs FMO):
# - layer 1 without DFT, layer 2 B3LYP, every fragment in layer 2: the totals, the exchange-
#   correlation energy and the grid electron count are those of the one-layer FMO2-B3LYP run
#   (1e-8);
# - layer 1 B3LYP, layer 2 without DFT, every fragment in layer 2: the totals are those of the
#   one-layer FMO2-RHF run (1e-8), so the exact exchange and the grid are off in layer 2, and the
#   summary prints no DFT lines (those follow the last layer);
# - fragment 1 alone in the B3LYP layer 2 (the pairs in the RHF layer 1): the one-body table holds
#   fragment 1's RHF (L1, that of the FMO2-RHF run, 1e-8) and B3LYP (L2) energies, and E(2) is
#   the FMO2-RHF total with the one changed by L2 - L1 (1e-8); 4 processes in two groups give
#   the same totals (1e-9); the grid electron count is that of fragment 1's B3LYP monomer alone
#   (10 within 1e-3: each pair of the RHF layer is measured against its monomers of that layer,
#   which have no grid; it was -10 when the pairs took off fragment 1's monomer of layer 2);
# - two functionals: the run's B3LYP in layer 1 and BLYP in layer 2 (every fragment in layer 2)
#   give the one-layer FMO2-BLYP totals and exchange-correlation energy, and BLYP then the run's
#   B3LYP those of FMO2-B3LYP (1e-8): each layer's functional is set up and the run's comes back.
# - a run without DFTTYP in $CONTRL (the grid from $DFT), layer 1 without DFT and layer 2 B3LYP:
#   the totals, exchange-correlation energy and grid electron count of FMO2-B3LYP (1e-8);
# - a long-range corrected layer
#   (LCBLYP after the run's B3LYP) and a meta-GGA one (M06 after B3LYP) give the one-layer
#   FMO2-LCBLYP and FMO2-M06 totals and exchange-correlation energies, and a BLYP layer in an
#   LCBLYP run the FMO2-BLYP ones (1e-8): the attenuated exchange and the kinetic-energy density
#   are set up for the layer, and the long-range switch of the run's functional is not kept.
# Gradients (two waters, RESDIM=0, NRAD=32 NLEB=50, RUNTYP=GRADIENT; each run below 1 CPU-s):
# - every fragment in the Kohn-Sham layer 2: layers NONE/B3LYP give the one-layer FMO2-B3LYP G(2),
#   also in a run without DFTTYP in $CONTRL (whose G(2) must be projected as the Kohn-Sham one is:
#   unprojected it is 2e-3 off), and B3LYP/BLYP, B3LYP/LCBLYP, B3LYP/M06 the one-layer BLYP,
#   LCBLYP and M06 G(2) (1e-8; found 0 to 1e-9);
# - a water in the B3LYP layer 2 and a neon 37 bohr off in the RHF layer 1 (the pair computed in
#   layer 1): G(2) is the one-layer FMO2-B3LYP G(2) (1e-8; found 2e-9), 3e-2 off the RHF one: the
#   pair takes off the water's layer-1 (RHF) gradient and the water enters with its B3LYP one;
# - water 1 in the B3LYP layer 2, water 2 and the pair RHF: central differences (0.001 bohr) of
#   E(2) on four coordinates within 2e-3 (found up to 1.3e-3: the monomers' response the method
#   leaves out; with MP2 in layer 2 instead, up to 7e-4 on the same coordinates; an RHF layer 2
#   or a lost layer-1 term is 3e-2 off), and 4 processes in two groups give the one-process G(2)
#   (1e-8).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmodftl
fail=0

atoms="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05
O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"

fmo() {  # fmo NAME CONTRL-WORDS FMO-WORDS
  {
    echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $2 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$DFT NRAD=32 NLEB=50 \$END"
    # The monomer charges converged tighter than the default: the two-layer runs reach them from
    # the other layer's orbitals.
    echo " \$FMOPRP CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMO    NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3"
    echo "   $3 \$END"
    echo " \$FMOXYZ"; echo "$atoms"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\n'
    # The basis of layer 2 (the same).
    case $3 in *NLAYER=2*) printf 'H-2 1\nO-2 8\n' ;; esac
    echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
last() { awk -v t="$2" 'index($0, t) {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
total() { last "$1" "E$2(${3:-2})="; }
row() { awk -v t="$2" 'index($0, t) {print $2}' "$1.out" | head -1; }   # row NAME (frg00001,L2)
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
# The arithmetic in awk too, all digits kept; a value that is not a number gives no result.
num_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
alike() {  # alike A B T: |A - B| < T (false where a value is not a number)
  awk -v a="$1" -v b="$2" -v t="$3" "$num_awk"'
    BEGIN { if (!num(a) || !num(b)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d < t + 0) }'
}
calc() {  # calc EXPR A B [C]: EXPR of a, b (and c) in awk, printed with all digits (nothing where a value is not a number)
  awk -v n=$# -v a="$2" -v b="$3" -v c="${4:-}" "$num_awk"'
    BEGIN { if (!num(a) || !num(b) || (n > 3 && !num(c))) exit 1; printf "%.17g\n", '"$1"' }'
}

fmo one_b3 "DFTTYP=B3LYP" ""
fmo one_rhf "" ""
fmo ks_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=NONE,B3LYP"
fmo hf_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=B3LYP,NONE"
fmo mixed "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,1,1 DFTTYP(1)=NONE,B3LYP"
fmo one_blyp "DFTTYP=BLYP" ""
fmo blyp_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=B3LYP,BLYP"
fmo b3_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=BLYP,B3LYP"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' mixed.inp >mixed_groups.inp
fmo ks_from_none "" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=NONE,B3LYP"
fmo one_lc "DFTTYP=LCBLYP" ""
fmo lc_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=B3LYP,LCBLYP"
fmo one_m06 "DFTTYP=M06" ""
fmo m06_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=B3LYP,M06"
fmo blyp_in_lc "DFTTYP=LCBLYP" "NLAYER=2 LAYER(1)=2,2,2 DFTTYP(1)=LCBLYP,BLYP"

deck_bg run one_b3; deck_bg run one_rhf; deck_bg run ks_top; deck_bg run hf_top
deck_wait
deck_bg run mixed; deck_bg run mixed_groups 4
deck_wait
deck_bg run one_blyp; deck_bg run blyp_top; deck_bg run b3_top; deck_bg run ks_from_none
deck_wait
deck_bg run one_lc; deck_bg run lc_top; deck_bg run one_m06; deck_bg run m06_top
deck_wait
deck_bg run blyp_in_lc
deck_wait

l=uncorr
[ -n "$(total one_b3 "$l" 2)" ] || l="      "
for n in 1 2; do
  same "ks_top E($n)" "$(total ks_top "$l" $n)" "$(total one_b3 "$l" $n)" 1e-8
  same "hf_top E($n)" "$(total hf_top "$l" $n)" "$(total one_rhf "$l" $n)" 1e-8
  same "mixed in groups E($n)" "$(total mixed_groups "$l" $n)" "$(total mixed "$l" $n)" 1e-9
  same "blyp_top E($n)" "$(total blyp_top "$l" $n)" "$(total one_blyp "$l" $n)" 1e-8
  same "b3_top E($n)" "$(total b3_top "$l" $n)" "$(total one_b3 "$l" $n)" 1e-8
  same "ks_from_none E($n)" "$(total ks_from_none "$l" $n)" "$(total one_b3 "$l" $n)" 1e-8
  same "lc_top E($n)" "$(total lc_top "$l" $n)" "$(total one_lc "$l" $n)" 1e-8
  same "m06_top E($n)" "$(total m06_top "$l" $n)" "$(total one_m06 "$l" $n)" 1e-8
  same "blyp_in_lc E($n)" "$(total blyp_in_lc "$l" $n)" "$(total one_blyp "$l" $n)" 1e-8
done
same "ks_from_none electrons" "$(last ks_from_none 'Total electron number          =')" \
     "$(last one_b3 'Total electron number          =')" 1e-8
# The long-range and meta-GGA totals must differ from the plain BLYP one, or the checks above
# would not show the layer's switch.
for d in one_lc one_m06; do
  if alike "$(total $d "$l" 2)" "$(total one_blyp "$l" 2)" 0.005; then
    echo "FAIL: the $d and BLYP totals are alike"; fail=1
  fi
done
for d in blyp_top:one_blyp b3_top:one_b3 ks_from_none:one_b3 lc_top:one_lc m06_top:one_m06 blyp_in_lc:one_blyp; do
  same "${d%:*} exchange-correlation" "$(last ${d%:*} 'DFT exchange+correlation energy=')" \
       "$(last ${d#*:} 'DFT exchange+correlation energy=')" 1e-8
done
same "ks_top exchange-correlation" "$(last ks_top 'DFT exchange+correlation energy=')" \
     "$(last one_b3 'DFT exchange+correlation energy=')" 1e-8
same "ks_top electrons" "$(last ks_top 'Total electron number          =')" \
     "$(last one_b3 'Total electron number          =')" 1e-8
has ks_top "Starting layer 2 nbody=2"
# The summary's DFT lines are those of the last layer's method.
! grep -q "DFT exchange+correlation energy" hf_top.out || { echo "FAIL: hf_top prints the DFT lines"; fail=1; }
has mixed "DFT exchange+correlation energy="
alike "$(last mixed 'Total electron number          =')" 10 1e-3 ||
  { echo "FAIL: mixed: grid electron count $(last mixed 'Total electron number          =') is not 10"; fail=1; }
# The RHF layer must differ from the Kohn-Sham one: a check that would pass with one method twice
# would not show the switch.
if alike "$(total one_b3 "$l" 2)" "$(total one_rhf "$l" 2)" 0.1 ||
   alike "$(total one_b3 "$l" 2)" "$(total one_blyp "$l" 2)" 0.01; then
  echo "FAIL: the B3LYP, BLYP and RHF totals are alike"; fail=1
fi
e1=$(row mixed "(frg00001,L1)") e2=$(row mixed "(frg00001,L2)")
same "mixed fragment 1 in layer 1" "$e1" "$(row one_rhf "(frg00001,L1)")" 1e-8
same "mixed E(2)" "$(total mixed "$l" 2)" \
     "$(calc "a + c - b" "$(total one_rhf "$l" 2)" "$e1" "$e2")" 1e-8

# Gradients of two fragments: two waters, or water 1 and a neon 37 bohr off.
gfmo() {  # gfmo NAME CONTRL-WORDS FMO-WORDS [neon]
  {
    echo " \$CONTRL RUNTYP=GRADIENT UNITS=BOHR NPRINT=-5 $2 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$DFT NRAD=32 NLEB=50 \$END"
    echo " \$FMOPRP CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    if [ -n "${4:-}" ]; then echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,2 RESDIM=0"; else echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,2,2,2 RESDIM=0"; fi
    echo "   $3 \$END"
    echo " \$FMOXYZ"; head -3 <<<"$atoms"; if [ -n "${4:-}" ]; then echo "NE 10 0.0 0.0 37.0"; else sed -n 4,6p <<<"$atoms"; fi; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\nNE 10\n'
    case $3 in *NLAYER=2*) printf 'H-2 1\nO-2 8\nNE-2 10\n' ;; esac
    echo " \$END"
  } >"$1.inp"
}
grows() { awk 'index($0, "no BSSE: G(2)") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out" >"$1.g"; }
gdiff() {  # gdiff A B: the largest difference of two G(2) tables (nan when they do not match in size)
  awk "$num_awk"'
    FNR == 1 { f++ }
    NF { r = ++n[f]; w[f, r] = NF; for (k = 1; k <= NF; k++) { if (!num($k)) bad = 1; v[f, r, k] = $k } }
    END {
      if (bad || !n[1] || n[1] != n[2]) { print "nan"; exit }
      m = -1
      for (r = 1; r <= n[1]; r++)
        for (k = 1; k <= w[1, r] && k <= w[2, r]; k++) { d = v[1, r, k] - v[2, r, k]; if (d < 0) d = -d; if (d > m) m = d }
      if (m < 0) print "nan"; else printf "%.17g\n", m
    }' "$1.g" "$2.g"
}
gsame() {  # gsame WHAT A B TOL
  same "$1" "$(gdiff "$2" "$3")" 0 "$4"
}
gfmo g_one_b3 "DFTTYP=B3LYP" ""
gfmo g_ks_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=NONE,B3LYP"
gfmo g_ks_from_none "" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=NONE,B3LYP"
gfmo g_one_blyp "DFTTYP=BLYP" ""
gfmo g_blyp_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=B3LYP,BLYP"
gfmo g_one_lc "DFTTYP=LCBLYP" ""
gfmo g_lc_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=B3LYP,LCBLYP"
gfmo g_one_m06 "DFTTYP=M06" ""
gfmo g_m06_top "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=B3LYP,M06"
gfmo g_ne_b3 "DFTTYP=B3LYP" "" neon
gfmo g_ne_rhf "" "" neon
gfmo g_ne_mixed "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,1 DFTTYP(1)=NONE,B3LYP" neon
gfmo g_mixed "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,1 DFTTYP(1)=NONE,B3LYP"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' g_mixed.inp >g_mixed_groups.inp
deck_bg run g_one_b3; deck_bg run g_ks_top; deck_bg run g_ks_from_none; deck_bg run g_one_blyp
deck_wait
deck_bg run g_blyp_top; deck_bg run g_one_lc; deck_bg run g_lc_top; deck_bg run g_one_m06
deck_wait
deck_bg run g_m06_top; deck_bg run g_ne_b3; deck_bg run g_ne_rhf; deck_bg run g_ne_mixed
deck_wait
deck_bg run g_mixed; deck_bg run g_mixed_groups 4
deck_wait
for d in g_one_b3 g_ks_top g_ks_from_none g_one_blyp g_blyp_top g_one_lc g_lc_top g_one_m06 g_m06_top g_ne_b3 \
         g_ne_rhf g_ne_mixed g_mixed g_mixed_groups; do grows $d; done
gsame "G(2) of layers NONE/B3LYP" g_ks_top g_one_b3 1e-8
gsame "G(2) of layers NONE/B3LYP without DFTTYP in \$CONTRL" g_ks_from_none g_one_b3 1e-8
has g_ks_from_none "DFT gradient projection took"
gsame "G(2) of layers B3LYP/BLYP" g_blyp_top g_one_blyp 1e-8
gsame "G(2) of layers B3LYP/LCBLYP" g_lc_top g_one_lc 1e-8
gsame "G(2) of layers B3LYP/M06" g_m06_top g_one_m06 1e-8
gsame "G(2) of the B3LYP water beside an RHF neon" g_ne_mixed g_ne_b3 1e-8
gsame "G(2) of two layers in two groups" g_mixed_groups g_mixed 1e-8
# The functionals' gradients must differ, or the checks above would not show each layer's.
for d in g_one_blyp:g_one_b3 g_one_lc:g_one_blyp g_one_m06:g_one_blyp g_ne_rhf:g_ne_b3; do
  if awk -v a="$(gdiff ${d%:*} ${d#*:})" "$num_awk"' BEGIN { exit !(num(a) && a + 0 > 1e-3) }'; then :; else
    echo "FAIL: the G(2) of ${d%:*} and ${d#*:} are alike"; fail=1
  fi
done
for c in "1 2" "2 1" "4 3" "5 2"; do
  set -- $c
  for s in p m; do
    d=$([ $s = p ] && echo 0.001 || echo -0.001)
    awk -v a="$1" -v k="$2" -v d="$d" '
      /^ \$FMOXYZ/ {print; on=1; n=0; next}
      on && /^ \$END/ {on=0}
      on {n++; if (n == a) {$(k + 2) = sprintf("%.6f", $(k + 2) + d)}}
      {sub(/RUNTYP=GRADIENT/, "RUNTYP=ENERGY"); print}' g_mixed.inp >gfd_$s.inp
    deck_bg run gfd_$s
  done
  deck_wait
  ga=$(awk -v a="$1" -v k="$2" 'NR == a {print $k}' g_mixed.g)
  same "g_mixed: atom $1 component $2 against central differences" "${ga:-nan}" \
       "$(calc "(a - b) / 0.002" "$(total gfd_p "$l" 2)" "$(total gfd_m "$l" 2)")" 2e-3
done

[ $fail -eq 0 ] && echo "fmo_dft_layers: all checks passed"
exit $fail
