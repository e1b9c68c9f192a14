#!/usr/bin/env bash
# fmo_convergers.sh ROOT BUILD: the $FMOPRP options that choose and rescue the SCF converger of the
# n-mers, on the STO-3G water trimer (bohr, $SCF CONV=1.0E-09) with a short $CONTRL MAXIT, against
# the same trimer with default options (E(2) = -224.898986122 there; the reference is run here):
# - MAXIT=12 with MCONV(4)=0 (no accelerator for the dimers): all three dimer SCFs fail and are
#   stored as 0; with NGUESS=258 each is tried again with the alternative converger (DIIS and SOSCF
#   switched on) and E(2) is the reference (1e-8); with NGUESS=2306 the retry starts from where the
#   failed SCF stopped and ends the same; an MCONFG line (2,1,0,80) rescues pair (2,1) alone;
# - MAXIT=11 with MCONV(2)=0: monomer SCFs fail in the first sweeps; NGUESS=258 retries every one,
#   and NCVSCF(1)=0 (the alternative converger from the first sweep) leaves none to fail; MCONFG(1)=64
#   saves fragment 1 alone, and with NCVSCF(2)=1 only in the first sweep;
# - CNVDMP=1.0 loosens the SCF thresholds of the first sweeps, tightens them again and ends with
#   the reference E(2) (1e-8), the last sweep run with the user's CONV;
# - CNVDMP=1.0 on ethane cut at its C-C bond (6-31G carbon): the monomer integrals follow the
#   cut-off of each sweep (fewer at ICUT=8 than at the last one), the last sweep's are those of the
#   run without CNVDMP, and so is E(2) (1e-8);
# - NGUESS=4098 starts the monomers from the mean of two sweeps' densities and ends the same;
# - ESPSCA of 0.5 for nine sweeps: once every monomer has converged under the halved potential
#   (after 4 sweeps) the potential is whole again, and E(2) is the reference (1e-8).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoconv
fail=0

deck() {  # deck NAME CONTRL-WORDS FMOPRP-WORDS
  cat >"$1.inp" <<EOF
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $2 \$END
 \$SCF CONV=1.0E-09 \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$FMOPRP $3 \$END
 \$FMO    NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 \$END
 \$FMOXYZ
O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05
O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1
 \$END
 \$DATA
trimer
C1
H 1
O 8
 \$END
EOF
}
run() {
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
e2() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
count() {  # count WHAT NAME TEXT WANT: TEXT occurs WANT times in NAME.out
  local n
  n=$(grep -cF -- "$3" "$2.out")
  [ "$n" = "$4" ] || { echo "FAIL: $1: [$3] $n times in $2, not $4"; fail=1; }
}
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }

deck ref "" ""
deck dim_plain "MAXIT=12" "MCONV(4)=0"
deck dim_rescue "MAXIT=12" "MCONV(4)=0 NGUESS=258"
deck dim_onward "MAXIT=12" "MCONV(4)=0 NGUESS=2306"
deck dim_pair "MAXIT=12" "MCONV(4)=0 MCONFG(4)=2,1,0,80"
deck mon_plain "MAXIT=11" "MCONV(2)=0"
deck mon_rescue "MAXIT=11" "MCONV(2)=0 NGUESS=258"
deck mon_switch "MAXIT=11" "MCONV(2)=0 NCVSCF(1)=0"
deck mon_own "MAXIT=11" "MCONV(2)=0 MCONFG(1)=64"
deck mon_own1 "MAXIT=11" "MCONV(2)=0 MCONFG(1)=64 NCVSCF(2)=1"
deck damp "" "CNVDMP=1.0"
deck mean "" "NGUESS=4098"
deck scaled "" "ESPSCA(1)=0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5"
sed 's/RUNTYP=ENERGY/RUNTYP=ENERGY NPRINT=-5/' "$root/tests/decks/fmo_ethane_cut.inp" >cut_ref.inp
awk '/^ \$FMO /{print " $FMOPRP CNVDMP=1.0 $END"} {print}' cut_ref.inp >cut_damp.inp
for d in ref dim_plain dim_rescue dim_onward dim_pair mon_plain mon_rescue mon_switch mon_own mon_own1 damp cut_ref cut_damp \
  mean scaled; do
  run $d
done
ref=$(e2 ref)
same "reference E(2)" "$ref" -224.898986122 1e-8
zero_dimer="EFMOu=     0.000000000"
zero_monomer="EFMO=     0.000000000"
failed_monomer() { grep -F "$zero_monomer" "$1.out" | grep -c "iFrag=    $2 "; }

# Dimers.
count "the dimers without an accelerator fail" dim_plain "$zero_dimer" 3
has dim_plain "3 of 2-body energies diverged!!!"
for d in dim_rescue dim_onward; do
  count "$d retries" $d "Trying desperately the alternative SCF converger." 3
  count "$d rescues" $d "Despite trying desperately" 0
  count "$d leaves no failed dimer" $d "$zero_dimer" 0
  has $d "Desperately converged    3, diverged    0 dimers."
  same "$d E(2)" "$(e2 $d)" "$ref" 1e-8
done
count "no retry without NGUESS 256" dim_plain "Trying desperately" 0
has dim_pair "SCF converger changed to:          80"
count "pair (2,1) alone rescued" dim_pair "$zero_dimer" 2
grep -F "iFrag=    2 jFrag=    1" dim_pair.out | grep -qF "$zero_dimer" && { echo "FAIL: pair (2,1) failed"; fail=1; }

# Monomers.
n=$(grep -cF "$zero_monomer" mon_plain.out)
[ "$n" -ge 3 ] || { echo "FAIL: only $n monomer SCFs fail in mon_plain"; fail=1; }
count "every failed monomer is retried" mon_rescue "Trying desperately the alternative SCF converger." "$n"
count "and rescued" mon_rescue "$zero_monomer" 0
has mon_rescue "Desperately converged"
count "the alternative converger from the first sweep" mon_switch "$zero_monomer" 0
same "mon_switch E(2)" "$(e2 mon_switch)" "$ref" 1e-8
same "mon_rescue E(2)" "$(e2 mon_rescue)" "$ref" 1e-8
[ "$(failed_monomer mon_plain 1)" -ge 1 ] || { echo "FAIL: fragment 1 never fails in mon_plain"; fail=1; }
[ "$(failed_monomer mon_own 1)" = 0 ] || { echo "FAIL: MCONFG(1) does not keep fragment 1"; fail=1; }
[ "$(failed_monomer mon_own 2)" -ge 1 ] || { echo "FAIL: MCONFG(1) acts on fragment 2"; fail=1; }
n1=$(grep -F "$zero_monomer" mon_own1.out | grep -F "iFrag=    1 " | grep -vc "Iter=  1 ")
[ "$(grep -F "$zero_monomer" mon_own1.out | grep -F "iFrag=    1 " | grep -c "Iter=  1 ")" = 0 ] ||
  { echo "FAIL: NCVSCF(2)=1: fragment 1 fails in sweep 1"; fail=1; }
[ "$n1" = "$(grep -F "$zero_monomer" mon_plain.out | grep -F "iFrag=    1 " | grep -vc "Iter=  1 ")" ] ||
  { echo "FAIL: NCVSCF(2)=1: fragment 1 keeps its own converger after sweep 1"; fail=1; }

# Loosened thresholds.
has damp "Resetting SCF convergence for iter  1 to CONV=0.10E-04, ICUT= 8, ITOL= 16"
last=$(grep -F "Resetting SCF convergence" damp.out | tail -1)
[[ "$last" == *"CONV=0.10E-08"* ]] || { echo "FAIL: the last sweep of damp runs with [$last]"; fail=1; }
same "damp E(2)" "$(e2 damp)" "$ref" 1e-8
# The two-electron integral counts of monomer F's runs in NAME.out, one a sweep.
monomer_integrals() {
  awk -v f="$2" '/energy for monomer/ {m = $6 + 0} /NONZERO TWO-ELECTRON INTEGRALS/ && m {if (m == f) print $NF; m = 0}' "$1.out"
}
first=$(monomer_integrals cut_damp 2 | head -1) last=$(monomer_integrals cut_damp 2 | tail -1)
plain=$(monomer_integrals cut_ref 2 | tail -1)
{ [ -n "$first" ] && [ -n "$plain" ] && [ "$first" -lt "$plain" ] && [ "$last" = "$plain" ]; } ||
  { echo "FAIL: cut_damp monomer 2 integrals: first sweep $first, last $last, without CNVDMP $plain"; fail=1; }
same "cut_damp E(2)" "$(e2 cut_damp)" "$(e2 cut_ref)" 1e-8

# Mean densities.
has mean "Scaling densities"
same "mean E(2)" "$(e2 mean)" "$ref" 1e-8

# Scaled potentials.
n=$(grep -c "Warning: ESPs for all fragments are scaled by the factor 0.500000" scaled.out)
[ "$n" -ge 1 ] && [ "$n" -lt 9 ] || { echo "FAIL: $n sweeps with the halved potential"; fail=1; }
same "scaled E(2)" "$(e2 scaled)" "$ref" 1e-8

exit $fail
