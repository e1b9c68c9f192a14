#!/usr/bin/env bash
# fmo_gridfree_layers.sh ROOT BUILD: two-layer FMO2 with grid-free DFT ($DFT METHOD=GRIDFREE
# AUXFUN=AUX3), two H2 molecules (6-31G, bohr, RESDIM=0, $SCF and $FMOPRP CONV=1.0E-08), against
# korvid's own one-layer runs (no packaged program runs FMO). Local functionals only: the
# gradient-corrected grid-free ones do not converge to 1e-8 here. Every run below 0.6 CPU-s.
# - every fragment in layer 2: layers SVWN/SLATER in an SVWN run give the one-layer SLATER totals
#   E(1), E(2) (1e-8; found 0), SVWN/VWN (VWN correlation with full exact exchange) the one-layer
#   VWN ones, VWN/SVWN in a VWN run the SVWN ones (the exact exchange goes back to none), and
#   NONE/SVWN the SVWN ones (a layer without DFT leaves the grid-free set-up of the next), and
#   SVWN/NONE the one-layer RHF ones (a run without $DFT);
# - a run without DFTTYP in $CONTRL (the grid-free options from $DFT): layers NONE/SVWN give the
#   one-layer SVWN totals, and one layer the RHF ones (1e-8; both stopped on "INVALID DFT
#   FUNCTIONAL" before);
# - fragment 1 alone in the SLATER layer 2 of an SVWN run: E(2) is the one-layer SVWN total with
#   fragment 1's energy changed by L2 - L1 (its two rows of the one-body table; 1e-8), and 4
#   processes in two groups give the one-process totals (2e-9: two units of the printed last
#   digit, as the groups add in another order; 1.1 CPU-s);
# - gradients: SVWN/SLATER, every fragment in layer 2, give the one-layer SLATER G(2) (1e-8);
# - a layer functional the grid-free method lacks (M06) stops before any layer runs.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmogfl
fail=0

fmo() {  # fmo NAME RUNTYP CONTRL-WORDS FMO-WORDS
  {
    echo " \$CONTRL RUNTYP=$2 UNITS=BOHR NPRINT=-5 $3 \$END"
    echo " \$SYSTEM MWORDS=5 \$END"
    echo " \$SCF CONV=1.0E-08 \$END"
    echo " \$DFT METHOD=GRIDFREE AUXFUN=AUX3 \$END"
    echo " \$FMOPRP CONV=1.0E-08 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMO    NFRAG=2 INDAT(1)=1,1,2,2 RESDIM=0"
    echo "   $4 \$END"
    printf ' $FMOXYZ\nH 1 0.0 0.0 0.0\nH 1 1.40 0.0 0.0\nH 1 0.3 4.5 0.2\nH 1 0.4 5.9 0.6\n $END\n'
    echo " \$DATA"; echo "$1"; echo "C1"; echo "H 1"
    case $4 in *NLAYER=2*) echo "H-2 1" ;; esac
    echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME [NPROC | may_stop]
  local np=1
  [[ ${2:-} =~ ^[0-9]+$ ]] && np=$2
  "$root/korvid-run" "$1.inp" "$np" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${2:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
total() { awk -v t="Euncorr($2)=" 'index($0, t) {sub(/.*=/, ""); e=$1} END {print e}' "$1.out"; }
row() { awk -v t="$2" 'index($0, t) {print $2}' "$1.out" | head -1; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
grows() { awk 'index($0, "no BSSE: G(2)") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out" >"$1.g"; }
gdiff() {
  python3 - "$1.g" "$2.g" <<'PY'
import sys
a = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
b = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
print(max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra, rb)) if a and len(a) == len(b) else "nan")
PY
}

fmo one_svwn ENERGY "DFTTYP=SVWN" ""
fmo one_slater ENERGY "DFTTYP=SLATER" ""
fmo one_vwn ENERGY "DFTTYP=VWN" ""
fmo slater_top ENERGY "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=SVWN,SLATER"
fmo vwn_top ENERGY "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=SVWN,VWN"
fmo svwn_in_vwn ENERGY "DFTTYP=VWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=VWN,SVWN"
fmo svwn_from_none ENERGY "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=NONE,SVWN"
fmo mixed ENERGY "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,1 DFTTYP(1)=SVWN,SLATER"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' mixed.inp >mixed_groups.inp
fmo g_one_slater GRADIENT "DFTTYP=SLATER" ""
fmo g_slater_top GRADIENT "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=SVWN,SLATER"
fmo one_rhf ENERGY "" ""
sed -i '/METHOD=GRIDFREE/d' one_rhf.inp
fmo rhf_top ENERGY "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=SVWN,NONE"
fmo svwn_no_dfttyp ENERGY "" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=NONE,SVWN"
fmo rhf_gf_dft ENERGY "" ""
fmo m06_layer ENERGY "DFTTYP=SVWN" "NLAYER=2 LAYER(1)=2,2 DFTTYP(1)=SVWN,M06"
deck_bg run one_svwn; deck_bg run one_slater; deck_bg run one_vwn; deck_bg run slater_top
deck_wait
deck_bg run vwn_top; deck_bg run svwn_in_vwn; deck_bg run svwn_from_none; deck_bg run mixed
deck_wait
deck_bg run g_one_slater; deck_bg run g_slater_top; deck_bg run m06_layer may_stop; deck_bg run one_rhf
deck_wait
deck_bg run rhf_top; deck_bg run svwn_no_dfttyp; deck_bg run rhf_gf_dft
deck_wait
deck_bg run mixed_groups 4
deck_wait

grep -qF "METHOD=GRIDFREE" rhf_gf_dft.inp || { echo "FAIL: rhf_gf_dft has no grid-free \$DFT"; fail=1; }
for n in 1 2; do
  same "NONE/SVWN without DFTTYP E($n)" "$(total svwn_no_dfttyp $n)" "$(total one_svwn $n)" 1e-8
  same "RHF with a grid-free \$DFT E($n)" "$(total rhf_gf_dft $n)" "$(total one_rhf $n)" 1e-8
  same "SVWN/SLATER E($n)" "$(total slater_top $n)" "$(total one_slater $n)" 1e-8
  same "SVWN/VWN E($n)" "$(total vwn_top $n)" "$(total one_vwn $n)" 1e-8
  same "VWN/SVWN E($n)" "$(total svwn_in_vwn $n)" "$(total one_svwn $n)" 1e-8
  same "NONE/SVWN E($n)" "$(total svwn_from_none $n)" "$(total one_svwn $n)" 1e-8
  same "SVWN/NONE E($n)" "$(total rhf_top $n)" "$(total one_rhf $n)" 1e-8
done
# The functionals must give different totals, or the checks above would not show each layer's.
for d in one_slater one_vwn one_rhf; do
  if python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) > 0.01 else 1)" \
       "$(total $d 2)" "$(total one_svwn 2)"; then :; else
    echo "FAIL: the $d and SVWN totals are alike"; fail=1
  fi
done
has_layer() { grep -qF "Starting layer 2" "$1.out" || { echo "FAIL: $1 has no layer 2"; fail=1; }; }
has_layer slater_top
e1=$(row mixed "(frg00001,L1)") e2=$(row mixed "(frg00001,L2)")
for n in 1 2; do same "mixed in two groups E($n)" "$(total mixed_groups $n)" "$(total mixed $n)" 2e-9; done
same "mixed fragment 1 in layer 1" "$e1" "$(row one_svwn "(frg00001,L1)")" 1e-8
same "mixed E(2)" "$(total mixed 2)" \
     "$(python3 -c "import sys; print(float(sys.argv[1]) + float(sys.argv[3]) - float(sys.argv[2]))" \
        "$(total one_svwn 2)" "$e1" "$e2" 2>/dev/null)" 1e-8
grows g_one_slater; grows g_slater_top
same "SVWN/SLATER G(2)" "$(gdiff g_slater_top g_one_slater)" 0 1e-8
grep -qF "THE GRID-FREE DFT HAS NO FUNCTIONAL DFTTYP=M06" m06_layer.out ||
  { echo "FAIL: m06_layer does not stop on its functional"; fail=1; }
! grep -qF "Starting layer 1" m06_layer.out || { echo "FAIL: m06_layer ran a layer"; fail=1; }

[ $fail -eq 0 ] && echo "fmo_gridfree_layers: all checks passed"
exit $fail
