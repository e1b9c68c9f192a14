#!/usr/bin/env bash
# elg_uhf_chain.sh ROOT BUILD: open-shell (UHF, ROHF) elongation chains, one job in one scratch
# directory per chain, each step beside the conventional UHF or ROHF of the same chain.
# - A doublet: an H atom 5.0 bohr before a chain of H2 units (bond 1.4 bohr, units 5.0 bohr apart,
#   bohr input), STO-3G, the radical in region A (NASPIN=1, MULT=2), grown from H(H2)3 with NATM=3
#   by five steps. Step 1 is the conventional UHF (1e-9); steps 2 to 6 lie above the conventional
#   UHF by at most 1e-5 and below it by no more than 1e-8 (measured +1.0e-6, +2.0e-6 in steps 2 and
#   3). Region A
#   freezes one alpha orbital more than beta ones: step 3 reports 3 alpha and 2 beta occupied
#   orbitals in region A. The conventional energies equal psi4 1.3.2 UHF (scf_type pk, bohr,
#   e/d convergence 1e-12/1e-10) to 2e-9: -3.811546805230, -4.925753936849, -6.039960935041.
#   The same chain on 4 processes gives every step's energy of one process to 1e-9.
# - The same doublet at 6-31G with units 8.0 bohr apart, where region A's orbitals do not reach
#   region B and freezing them costs nothing: steps 2 and 3 equal the conventional UHF to 1e-8
#   (measured +1.9e-9, +3.8e-9). A fault in a beta set written or read (a wrong count, column or
#   density) shows here at 1e-3 and more.
# - The closed-shell limit: UHF with MULT=1 of the H2 chain (STO-3G, 5.0 bohr) and of polyethylene
#   H-(C2H4)n-H (STO-3G, 4 to 6 units, NTMLB=1: the terminal H's directions leave both spins'
#   region-B sets) gives each step's FINAL RHF ENERGY of the same chain grown with RHF, to 1e-9.
# - A carbon radical: polyethylene without its first H, (C2H4)n-H, MULT=2, NASPIN=1, STO-3G, 5 to
#   7 units: steps within -1e-8 .. +1e-5 of the conventional UHF (measured +1.4e-6, +2.8e-6).
# - The radical at the growing end: H-(C2H4)n without its last H, MULT=2, NASPIN=0 (the spin
#   excess in region B), no terminal atom, 5 to 7 units: within -1e-8 .. +1e-5 (measured +3.7e-6,
#   +7.5e-6: the unpaired electron that region B's orbitals carried moves to the new unit).
# - SOSCF and RSTRCT give DIIS's energies at 6-31G, 5.0 bohr, where the frozen set costs 3.5e-4 Eh
#   in step 2 and 9.1e-4 in step 3 (the method's loss, as for RHF there), to 1e-9.
# - ROHF with DIIS: the radical-end polyethylene within -1e-8 .. +1e-5 of the conventional ROHF
#   (measured +5.8e-7, +1.1e-6; region M of step 3 holds 8 alpha and 7 beta electrons); with its
#   default SOSCF the same energies to 1e-9; the ROHF singlet of polyethylene with its terminal H
#   gives the RHF steps' energies to 1e-9.
# - The AO cut with UHF (NCT=1): the steps before the cut give the NCT=0 energies, the weight taken
#   from both spins' region-B sets; the steps on the cut chain give the whole chain's NCT=0 energy
#   (below); 4 processes give the same energies and weights.
# - ROHF with the radical in region A (NASPIN=1, its singly occupied orbital frozen): the H(H2)n
#   doublet at STO-3G, 5.0 bohr, within -1e-8 .. +1e-5 of the conventional ROHF (measured +1.0e-6,
#   +2.0e-6), on 4 processes the same, SOSCF = DIIS; at 6-31G, 8.0 bohr, equal to 1e-8 (measured
#   +1.9e-9, +3.8e-9); at 6-31G, 5.0 bohr, the excess over the conventional ROHF that a separate
#   build of the frozen-orbital ROHF gives (5e-9); the carbon radical (C2H4)n-H within
#   -1e-8 .. +1e-5 (measured +1.6e-6, +3.0e-6).
# - ROHF RSTRCT gives DIIS's energies: step 4 of the radical-end polyethylene (the unpaired
#   electron moving into the new unit) and the H(H2)n radical in region A; UHF RSTRCT on the same
#   step 4 too.
# - The AO cut with ROHF (NCT=1): the H(H2)n doublet with its radical frozen in region A (the
#   first cut takes a singly and a doubly occupied orbital) and the radical-end polyethylene (the
#   cut chain an open shell), each step on the cut chain giving the whole chain's NCT=0 energy
#   (below).
# - Refusals: a NASPIN that leaves region A fewer beta electrons than none (NASPIN=3), and with
#   ROHF a NASPIN above MULT-1.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-uhf-chain
pe=$root/tests/decks/elg_polyethylene.py
bad=0
final() { awk '/FINAL (RHF|UHF|ROHF) ENERGY IS/ {e = $5} END {print e}' "$1"; }
. "$root/tests/decks/lib/within.sh"
# h2 UNITS NELONG NATM SCFTYP MULT NASPIN RADICAL BASIS SPACING [SCF-EXTRA]
h2() {
  local grp="GBASIS=STO NGAUSS=3" k
  [ "$8" = N31 ] && grp="GBASIS=N31 NGAUSS=6"
  printf ' $CONTRL SCFTYP=%s MULT=%s RUNTYP=ENERGY MAXIT=200 UNITS=BOHR $END\n' "$4" "$5"
  printf ' $BASIS %s $END\n $SCF CONV=1.0E-10 %s$END\n' "$grp" "${10:-}"
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=%s $END\n' "$2" "$3" "$6"
  printf ' $DATA\nCHAIN\nC1\n'
  [ "$7" = 1 ] && printf 'H 1.0 0.0 0.0 -%d.0\n' "$9"
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $(($9 * k)) $(($9 * k + 1)); done
  printf ' $END\n'
}
# poly UNITS NELONG NATM SCFTYP MULT NASPIN RADICAL [SCF-EXTRA]: polyethylene at STO-3G; RADICAL 1
# without its first H, 2 without its last one (no terminal atom then: the next unit bonds to the
# radical).
poly() {
  local ntmlb=1 conv="${8:-}"
  [ "$7" = 2 ] && ntmlb=0
  deck_once python3 "$pe" "$1" "$2" "$3" STO |
    sed -e "s/SCFTYP=RHF/SCFTYP=$4 MULT=$5 MAXIT=100/" -e "s/NTMLB=1/NTMLB=$ntmlb NASPIN=$6/" \
      -e "s/CONV=1.0E-9 /CONV=1.0E-9 $conv/" |
    case $7 in
      1) awk 'f == 0 && /^H 1.0/ { f = 1; next } { print }' ;;
      2) awk '{ l[NR] = $0 } END { for (i = 1; i <= NR; i++) if (i != NR - 1) print l[i] }' ;;
      *) cat ;;
    esac
}
run() {  # run DIR NPROC DECK-FILE: korvid on the deck in DIR with DIR's scratch directory
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" "$3" "$2" >"${3%.inp}.out" 2>&1 )
}
conv() {  # conv DIR NAME: the conventional run of conv/NAME.inp, no scratch directory kept
  ( cd "$1/conv" && env -u KORVID_SCRATCH "$root/korvid-run" "$2.inp" 1 >"$2.out" 2>&1 )
}
# grow DIR KIND NPROC FIRST STEPS ARGS...: the chain of KIND (h2 or poly) grown from FIRST units,
# NATM from the unit count, every step as DIR/chain.inp (one job name); leaves DIR/stepK.out and,
# on one process, DIR/conv/cK.out.
# steps_only DIR KIND ...: the same without the conventional runs, for a chain checked against
# another chain's steps only.
steps_only() { local noconv=1; grow "$@"; }
grow() {
  local d=$1 kind=$2 np=$3 first=$4 steps=$5 step units mode natm
  shift 5
  mkdir -p "$d/scr" "$d/conv"
  for ((step = 1; step <= steps; step++)); do
    units=$((first + step - 1)) mode=3
    [ $step = 1 ] && mode=2
    if [ $kind = h2 ]; then
      natm=$((2 * step + $4))
      h2 $units $mode $natm "$@" >"$d/chain.inp"
      h2 $units 0 0 "$1" "$2" 0 "$4" "$5" "$6" >"$d/conv/c$step.inp"
    else
      natm=$((1 + 6 * step - ($4 == 1)))
      poly $units $mode $natm "$@" >"$d/chain.inp"
      poly $units 0 0 "$@" >"$d/conv/c$step.inp"
    fi
    run "$d" "$np" chain.inp
    local rc=$?
    mv "$d/chain.out" "$d/step$step.out"
    [ $rc = 0 ] || { echo "FAIL: $d step $step ended with status $rc"; tail -3 "$d/step$step.out"; bad=1; return 1; }
    [ "$np" = 1 ] && [ -z "${noconv:-}" ] && { conv "$d" c$step || { echo "FAIL: $d conventional step $step"; bad=1; return 1; }; }
  done
  return 0
}
declare -A psi4=([1]=-3.811546805230 [2]=-4.925753936849 [3]=-6.039960935041)

# The doublet H(H2)n at STO-3G, on one process and on four.
if grow rad h2 1 3 6 UHF 2 1 1 STO 5; then
  for s in 4 5 6; do within "H(H2)$((s + 2)) step $s" "$(final rad/step$s.out)" "$(final rad/conv/c$s.out)" 1e-8 1e-5; done
  for s in 1 2 3; do
    e=$(final rad/step$s.out) r=$(final rad/conv/c$s.out)
    within "H(H2)$((s + 2)) STO-3G conventional UHF against psi4" "$r" "${psi4[$s]}" 2e-9 2e-9
    if [ $s = 1 ]; then within "H(H2)3 step 1" "$e" "$r" 1e-9 1e-9; else within "H(H2)$((s + 2)) step $s" "$e" "$r" 1e-8 1e-5; fi
  done
  grep -qxF " REGION A:           3              2" rad/step3.out ||
    { echo "H(H2)5 step 3: region A does not hold 3 alpha and 2 beta occupied orbitals"; bad=1; }
  grep -qxF " NUMBER OF ELONGATION STEPS:    3" rad/step3.out || { echo "H(H2)5: the step counter does not read 3"; bad=1; }
  if grow rad4 h2 4 3 3 UHF 2 1 1 STO 5; then
    for s in 1 2 3; do within "H(H2)$((s + 2)) step $s, 4 processes against one" "$(final rad4/step$s.out)" "$(final rad/step$s.out)" 1e-9 1e-9; done
  fi
fi
# The doublet at 6-31G, 8.0 bohr: the frozen orbitals cost nothing.
if grow far h2 1 3 3 UHF 2 1 1 N31 8; then
  for s in 1 2 3; do within "H(H2)$((s + 2)) 6-31G 8 bohr step $s" "$(final far/step$s.out)" "$(final far/conv/c$s.out)" 1e-8 1e-8; done
fi
# SOSCF against DIIS at 6-31G, 5.0 bohr, where freezing region A costs 3.5e-4 and 9.1e-4 Eh: a
# second-order step that rotated a frozen orbital would go down to the conventional energy.
if grow sod h2 1 3 3 UHF 2 1 1 N31 5 && steps_only sos h2 1 3 3 UHF 2 1 1 N31 5 "SOSCF=.T. DIIS=.F. " &&
  steps_only sor h2 1 3 3 UHF 2 1 1 N31 5 "RSTRCT=.T. "; then
  for s in 2 3; do
    grep -q "START SECOND ORDER SCF" sos/step$s.out || { echo "SOSCF step $s: no second-order steps"; bad=1; }
    within "H(H2)$((s + 2)) 6-31G 5 bohr step $s, SOSCF against DIIS" "$(final sos/step$s.out)" "$(final sod/step$s.out)" 1e-9 1e-9
    grep -q "RSTRCT=T" sor/step$s.out || { echo "RSTRCT step $s: RSTRCT is not on"; bad=1; }
    within "H(H2)$((s + 2)) 6-31G 5 bohr step $s, RSTRCT against DIIS" "$(final sor/step$s.out)" "$(final sod/step$s.out)" 1e-9 1e-9
    within "H(H2)$((s + 2)) 6-31G 5 bohr step $s, above the conventional UHF" "$(final sod/step$s.out)" "$(final sod/conv/c$s.out)" -1e-4 2e-3
  done
fi
# The closed-shell limit.
if steps_only h2u h2 1 3 3 UHF 1 0 0 STO 5 && steps_only h2r h2 1 3 3 RHF 1 0 0 STO 5; then
  for s in 1 2 3; do within "(H2)$((s + 2)) UHF singlet step $s against the RHF step" "$(final h2u/step$s.out)" "$(final h2r/step$s.out)" 1e-9 1e-9; done
fi
if steps_only peu poly 1 4 3 UHF 1 0 0 && steps_only per poly 1 4 3 RHF 1 0 0; then
  for s in 1 2 3; do within "polyethylene $((s + 3)) units UHF singlet step $s against the RHF step" "$(final peu/step$s.out)" "$(final per/step$s.out)" 1e-9 1e-9; done
fi
# The carbon radical.
if grow perad poly 1 5 3 UHF 2 1 1; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "(C2H4)$((s + 4))-H radical step $s" "$(final perad/step$s.out)" "$(final perad/conv/c$s.out)" $lo $hi
  done
fi
# The radical at the growing end, in region B (NASPIN=0): a new unit bonds to it each step and the
# unpaired electron moves on to the new end. H-(C2H4)n is the carbon radical (C2H4)n-H turned end
# to end (the chain's twofold axis; their conventional UHF energies agree to 1e-10): the carbon
# radical's conventional runs are its reference.
if steps_only peend poly 1 5 3 UHF 2 0 2; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "H-(C2H4)$((s + 4)) radical end step $s" "$(final peend/step$s.out)" "$(final perad/conv/c$s.out)" $lo $hi
  done
  grep -qxF " REGION B:          33             32" peend/step3.out ||
    { echo "H-(C2H4)7 step 3: region B does not hold 33 alpha and 32 beta occupied orbitals"; bad=1; }
fi

# The carbon radical with ROHF.
if grow roperad poly 1 5 3 ROHF 2 1 1 "DIIS=.T. "; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "(C2H4)$((s + 4))-H ROHF radical step $s" "$(final roperad/step$s.out)" "$(final roperad/conv/c$s.out)" $lo $hi
  done
fi
# ROHF (with DIIS): the radical end against conventional ROHF (that of the carbon radical above,
# the same molecule end to end), the singlet against the RHF steps.
if steps_only prad poly 1 5 3 ROHF 2 0 2 "DIIS=.T. "; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "H-(C2H4)$((s + 4)) ROHF radical end step $s" "$(final prad/step$s.out)" "$(final roperad/conv/c$s.out)" $lo $hi
  done
  grep -qxF " REGION M:           8              7" prad/step3.out ||
    { echo "H-(C2H4)7 ROHF step 3: region M does not hold 8 alpha and 7 beta occupied orbitals"; bad=1; }
  # The default converger of ROHF, SOSCF, gives the same steps (freezing costs 5.8e-7 and 1.1e-6
  # Eh here: a second-order step that rotated a frozen orbital would take them back).
  if steps_only prso poly 1 5 3 ROHF 2 0 2; then
    for s in 2 3; do
      grep -q "START SECOND ORDER SCF" prso/step$s.out || { echo "ROHF step $s: no second-order steps"; bad=1; }
      within "H-(C2H4)$((s + 4)) ROHF radical end step $s, SOSCF against DIIS" "$(final prso/step$s.out)" "$(final prad/step$s.out)" 1e-9 1e-9
    done
  fi
fi
# ROHF with the radical in region A (NASPIN=1): region A's singly occupied orbital is frozen with
# the doubly occupied ones. The H(H2)n doublet at STO-3G, 5.0 bohr, as UHF above; at 6-31G, 8.0
# bohr, where freezing costs nothing, steps 2 and 3 equal the conventional ROHF to 1e-8 (a frozen
# orbital taken as singly occupied that is partly a doubly occupied one costs 0.6 Eh there, and
# the frozen set out of order in step 3 0.8 Eh at 5 bohr); 4 processes give one process's
# energies; the default SOSCF gives DIIS's. The chain grows to six steps for the AO cut below.
if grow rorad h2 1 3 6 ROHF 2 1 1 STO 5 "DIIS=.T. "; then
  for s in 1 2 3 4 5 6; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "H(H2)$((s + 2)) ROHF radical in A step $s" "$(final rorad/step$s.out)" "$(final rorad/conv/c$s.out)" $lo $hi
  done
  grep -qxF " REGION A:           3              2" rorad/step3.out ||
    { echo "H(H2)5 ROHF step 3: region A does not hold 3 alpha and 2 beta occupied orbitals"; bad=1; }
  if grow rorad4 h2 4 3 3 ROHF 2 1 1 STO 5 "DIIS=.T. "; then
    for s in 1 2 3; do within "H(H2)$((s + 2)) ROHF radical in A step $s, 4 processes against one" "$(final rorad4/step$s.out)" "$(final rorad/step$s.out)" 1e-9 1e-9; done
  fi
  # Step 2 (9 functions) runs without convergers, as any SCF that small; step 3 with SOSCF.
  if steps_only rorso h2 1 3 3 ROHF 2 1 1 STO 5; then
    grep -q "START SECOND ORDER SCF" rorso/step3.out || { echo "ROHF radical in A step 3: no second-order steps"; bad=1; }
    for s in 2 3; do
      within "H(H2)$((s + 2)) ROHF radical in A step $s, SOSCF against DIIS" "$(final rorso/step$s.out)" "$(final rorad/step$s.out)" 1e-9 1e-9
    done
  fi
fi
# At 6-31G, 5.0 bohr, where the frozen set costs 3.5e-4 and 9.1e-4 Eh: the excess over the
# conventional ROHF against a separate build of the same frozen-orbital ROHF
# (bench/elongation_frozen_reference.py 5.0 6-31g rohf: psi4 1.3.2 integrals and ROHF of step 1,
# numpy for the rest), to 5e-9 (measured 3e-10, 1.1e-9).
declare -A roexcess=([2]=3.490204e-4 [3]=9.075995e-4)
if grow ron31 h2 1 3 3 ROHF 2 1 1 N31 5 "DIIS=.T. "; then
  for s in 2 3; do
    x=$(awk -v e="$(final ron31/step$s.out)" -v r="$(final ron31/conv/c$s.out)" 'BEGIN { if (e != "" && r != "") printf "%.10e", e - r }')
    within "H(H2)$((s + 2)) ROHF 6-31G 5 bohr step $s, excess against the frozen-orbital build" "$x" "${roexcess[$s]}" 5e-9 5e-9
  done
fi
if grow rofar h2 1 3 3 ROHF 2 1 1 N31 8 "DIIS=.T. "; then
  for s in 1 2 3; do within "H(H2)$((s + 2)) ROHF 6-31G 8 bohr step $s" "$(final rofar/step$s.out)" "$(final rofar/conv/c$s.out)" 1e-8 1e-8; done
fi
# A triplet, the H atom before the chain frozen in region A (NASPIN=1) and a second H atom 8 bohr
# after the third unit in region B, STO-3G, units 8 bohr apart: the steps hold a frozen and an
# active singly occupied orbital at once and equal the conventional ROHF to 1e-8 (measured 0.0,
# +5e-10).
trip() {  # trip UNITS NELONG NATM: H, three H2 units, H, then UNITS-3 more units
  local k
  printf ' $CONTRL SCFTYP=ROHF MULT=3 RUNTYP=ENERGY MAXIT=200 UNITS=BOHR $END\n'
  printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF CONV=1.0E-10 DIIS=.T. $END\n'
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=1 $END\n' "$2" "$3"
  printf ' $DATA\nCHAIN\nC1\nH 1.0 0.0 0.0 -8.0\n'
  for ((k = 0; k < 3; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((8 * k)) $((8 * k + 1)); done
  printf 'H 1.0 0.0 0.0 24.0\n'
  for ((k = 4; k < $1 + 1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((8 * k)) $((8 * k + 1)); done
  printf ' $END\n'
}
mkdir -p trip/scr trip/conv
for s in 1 2 3; do
  mode=3
  [ $s = 1 ] && mode=2
  trip $((s + 2)) $mode $((2 * s + 1)) >trip/chain.inp
  trip $((s + 2)) 0 0 >trip/conv/c$s.inp
  run trip 1 chain.inp || { echo "FAIL: ROHF triplet step $s ended with status $?"; bad=1; break; }
  mv trip/chain.out trip/step$s.out
  conv trip c$s || { echo "FAIL: conventional ROHF triplet $s"; bad=1; break; }
  within "H(H2)3H(H2)$((s - 1)) ROHF triplet step $s" "$(final trip/step$s.out)" "$(final trip/conv/c$s.out)" 1e-8 1e-8
done
if [ -d per/scr ] && steps_only pers poly 1 4 3 ROHF 1 0 0 "DIIS=.T. "; then
  for s in 1 2 3; do within "polyethylene $((s + 3)) units ROHF singlet step $s against the RHF step" "$(final pers/step$s.out)" "$(final per/step$s.out)" 1e-9 1e-9; done
fi

# Refusals.
refused() {  # refused DIR DECK-FILE TEXT
  run "$1" 1 "$2" && { echo "$1: the run did not stop"; bad=1; return; }
  grep -qF "$3" "$1/${2%.inp}.out" || { echo "$1: no line [$3]"; grep -E "NOT AVAILABLE|ERROR" "$1/${2%.inp}.out" | head -2; bad=1; }
}
mkdir -p nct/scr naspin/scr rospin/scr
# UHF with NCT=1: the doublet H(H2)n grown as above for six steps. Steps 1 to 3 give the NCT=0
# energies (1e-10); after step 2 the weight of each spin's region-B set on the oldest unit
# (2.91e-5 alpha, 2.90e-5 beta: kept) is recomputed from the step's files; step 3's weights
# (1.05e-6, 1.04e-6) cut the H atom and the first H2 unit, which hold 2 alpha and 1 beta frozen
# occupied orbitals ("NOCUT, NVCUT" 2 1, "NOCUTB, NVCUTB" 1 2). The decks of steps 4 to 6 leave out
# the atoms cut so far and are closed shells (MULT=1, NASPIN=0: the radical left with the first
# cut); each cuts one more unit. Their energy of the whole chain ("ELONGATION ROHF/UHF TOTAL
# ENERGY:") is the NCT=0 step's to 1e-8 (measured -1.1e-9, -1.8e-9, -2.7e-9; +2.8e-1 when the
# fragment's beta density is taken for its alpha one, +2.9e-8 in step 6 when the beta occupied
# orbitals lose the norm they keep on the fragment) and lies above the conventional UHF of the
# whole chain by at most 1e-5. Step 4 with DIRSCF gives the same whole-chain energy (1e-8) and
# writes no EGINTA file; with SOSCF the DIIS step's (1e-9); a U-B3LYP step 4 is refused. Four
# processes give every energy and weight of one process (1e-9).
nct_step() {  # nct_step STEP: the deck of step STEP of the NCT=1 chain
  local s=$1 mode=3 first=0 units=$(($1 + 2))
  [ $s = 1 ] && mode=2
  [ $s -ge 4 ] && first=$((s - 3))
  if [ $first = 0 ]; then
    h2 $units $mode $((2 * s + 1)) UHF 2 1 1 STO 5 | sed 's/NASPIN=1/NASPIN=1 NCT=1/'
  else
    h2 $((units - first)) 3 $((2 * (units - first) - 4)) UHF 1 0 0 STO 5 | sed 's/NASPIN=0/NASPIN=0 NCT=1/' |
      awk -v dz=$((5 * first)) '/^H 1.0 / {printf "H 1.0 0.0 0.0 %.1f\n", $5 + dz; next} {print}'
  fi
}
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION ROHF.UHF TOTAL ENERGY:/ {print $5; exit}' "$1"; }
fcuts() { awk '/^FCUTA,FCUTB,CTHRSH=/ {print $2, $3; exit}' "$1"; }
has() { grep -qxF -- "$2" "$1" || { echo "$1: no line [$2]"; bad=1; }; }
mkdir -p nct4/scr
for np in 1 4; do
  d=nct
  [ $np = 4 ] && d=nct4
  for s in 1 2 3 4 5 6; do
    nct_step $s >$d/chain.inp
    if [ $np = 1 ] && [ $s = 4 ]; then
      # The variants of step 4, each on a copy of the step-3 files.
      for v in dir so dft; do
        mkdir -p $v/scr
        cp nct/scr/chain.F7* $v/scr/
      done
      sed 's/CONV=1.0E-10 /CONV=1.0E-10 DIRSCF=.TRUE. /' nct/chain.inp >dir/chain.inp
      sed 's/CONV=1.0E-10 /CONV=1.0E-10 SOSCF=.TRUE. DIIS=.FALSE. /' nct/chain.inp >so/chain.inp
      sed 's/SCFTYP=UHF/SCFTYP=UHF DFTTYP=B3LYP/' nct/chain.inp >dft/chain.inp
      for v in dir so; do run $v 1 chain.inp || { echo "FAIL: NCT=1 UHF step 4 ($v) ended with status $?"; bad=1; }; done
      refused dft chain.inp " DFT (HYBRID FUNCTIONALS) ARE NOT USED FOR ELONGATION"
    fi
    run $d $np chain.inp || { echo "FAIL: NCT=1 UHF step $s on $np processes ended with status $?"; tail -3 $d/chain.out; bad=1; break; }
    mv $d/chain.out $d/step$s.out
    out=$d/step$s.out
    if [ $np = 4 ]; then
      within "NCT=1 UHF step $s, 4 processes against one" "$(final $out)" "$(final nct/step$s.out)" 1e-9 1e-9
      [ "$(fcuts $out)" = "$(fcuts nct/step$s.out)" ] || { echo "NCT=1 UHF step $s: 4 processes print other weights"; bad=1; }
      [ $s -ge 4 ] && within "NCT=1 UHF step $s whole chain, 4 processes against one" "$(whole $out)" "$(whole nct/step$s.out)" 1e-9 1e-9
      continue
    fi
    if [ $s -le 3 ]; then
      [ -f rad/step$s.out ] && within "H(H2)$((s + 2)) UHF NCT=1 step $s against NCT=0" "$(final $out)" "$(final rad/step$s.out)" 1e-10 1e-10
    else
      [ -f rad/step$s.out ] && within "H(H2)$((s + 2)) UHF NCT=1 step $s, whole chain against NCT=0" "$(whole $out)" "$(final rad/step$s.out)" 1e-8 1e-8
      [ -f rad/conv/c$s.out ] && within "H(H2)$((s + 2)) UHF NCT=1 step $s, whole chain against the conventional UHF" "$(whole $out)" "$(final rad/conv/c$s.out)" 1e-8 1e-5
    fi
    case $s in
      2)
        has $out " NO AO-CUT FOR NEXT ELONGATION STEP"
        w=$(fcuts $out)
        if [ -z "$w" ]; then
          echo "NCT=1 UHF step 2: no weights printed"; bad=1
        else
          python3 "$root/tests/decks/elg_ao_cut_weight.py" nct/scr/chain.F71e nct/scr/chain.F75e 5 ${w% *} UHF ${w#* } || bad=1
        fi ;;
      3)
        has $out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
        has $out "     NOCUT,  NVCUT =    2     1"
        has $out "    NOCUTB, NVCUTB =    1     2" ;;
      4 | 5)
        has $out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
        has $out "                  TOTAL CUT-OFF INFORMATION" ;;
    esac
    if [ $s = 4 ]; then
      within "NCT=1 UHF step 4, DIRSCF whole chain" "$(whole dir/chain.out)" "$(whole $out)" 1e-8 1e-8
      [ ! -s dir/scr/chain.F77e ] || { echo "NCT=1 UHF step 4, DIRSCF: an EGINTA file was written"; bad=1; }
      [ -s nct/scr/chain.F77e ] || { echo "NCT=1 UHF step 4: no EGINTA file"; bad=1; }
      within "NCT=1 UHF step 4, SOSCF whole chain" "$(whole so/chain.out)" "$(whole $out)" 1e-9 1e-9
    fi
  done
done
# The AO cut of the carbon radical (C2H4)n-H (STO-3G, NTMLB=1: the terminal H's directions leave
# both spins' region-B sets every step), grown from 4 units with NCT=0 and NCT=1: the 5- to 7-unit
# steps give the NCT=0 energies (1e-10); the 7-unit step cuts the first unit, which holds 8 alpha
# and 7 beta frozen occupied orbitals of its 16 protons, so that the 8-unit deck leaves its 6
# atoms out with ICHARG=-1 and MULT=1; the 8-unit step cuts the next C2H4 (12 atoms, 31 electrons
# cut in all, ICHARG=-1 again). The whole chain's energy of the 8- and 9-unit steps is the NCT=0
# step's to 1e-8 (measured +9e-10, +2.6e-9; 4.0e-3 below in the 9-unit step when the beta sets
# are orthonormalised over the current functions alone after the first cut).
pe_cut() {  # pe_cut UNITS NCT: the deck of the radical chain's step with UNITS units
  local n=$1 nct=$2 mode=3 cuta=0 cute=0 mult=2 nas=1
  [ $n = 4 ] && mode=2
  [ $nct = 1 ] && [ $n = 8 ] && cuta=6 cute=15
  [ $nct = 1 ] && [ $n = 9 ] && cuta=12 cute=31
  [ $cuta -gt 0 ] && mult=1 nas=0
  poly $n $mode $((6 * (n - 3) - cuta)) UHF $mult $nas 1 | sed "s/NASPIN=$nas/NASPIN=$nas NCT=$nct/" |
    awk -v na=$cuta -v ne=$cute '
      /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
      atoms && /^ \$END/ { atoms = 0 }
      atoms && ++k <= na { p += $2; next }
      /^C1$/ { atoms = 1 }
      { lines[++nl] = $0 }
      END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }'
}
for nct in 0 1; do
  mkdir -p pecut$nct/scr
  for n in 4 5 6 7 8 9; do
    pe_cut $n $nct >pecut$nct/chain.inp
    run pecut$nct 1 chain.inp || { echo "FAIL: radical polyethylene NCT=$nct, $n units, status $?"; tail -3 pecut$nct/chain.out; bad=1; break; }
    out=pecut$nct/pe$n.out
    mv pecut$nct/chain.out $out
    [ $nct = 0 ] && continue
    if [ $n -ge 8 ]; then
      grep -q "^ \$CONTRL.* ICHARG=-1 " pecut1/chain.inp || { echo "radical polyethylene $n units: the deck lacks ICHARG=-1"; bad=1; }
      within "radical polyethylene $n units on the cut chain, whole chain against NCT=0" "$(whole $out)" "$(final pecut0/pe$n.out)" 1e-8 1e-8
    elif [ $n -ge 5 ]; then
      within "radical polyethylene $n units, NCT=1 against NCT=0" "$(final $out)" "$(final pecut0/pe$n.out)" 1e-10 1e-10
    fi
  done
done
if [ -f pecut1/pe8.out ]; then
  for n in 5 6; do has pecut1/pe$n.out " NO AO-CUT FOR NEXT ELONGATION STEP"; done
  has pecut1/pe7.out "     NOCUT,  NVCUT =    8     6"
  has pecut1/pe7.out "    NOCUTB, NVCUTB =    7     7"
  has pecut1/pe8.out "                  TOTAL CUT-OFF INFORMATION"
fi
# ROHF with NCT=1: the doublet H(H2)n of rorad (radical frozen in region A, DIIS) grown for six
# steps as the UHF chain above. Steps 1 to 3 give the NCT=0 energies (1e-10); step 3's weight
# (1.05e-6, one orbital set: "FCUTA,FCUTB" equal) cuts the H atom and the first H2 unit, whose
# frozen occupied orbitals are the radical's singly and the unit's doubly occupied one ("NOCUT,
# NVCUT" 2 1, "NOCUTB, NVCUTB" 1 2): the singly occupied one is the last of region A's occupied
# columns, the doubly occupied one the first. Steps 4 to 6 (MULT=1, NASPIN=0, the radical left with
# the first cut) give the whole chain's NCT=0 energy to 1e-8 (measured -1.1e-9, -1.8e-9, -2.7e-9;
# 0.58 Eh off from step 4 on when the first two occupied columns are cut, a doubly occupied
# orbital taken for the radical) and lie above the conventional ROHF by at most 1e-5. Step 4 with
# the default SOSCF and with DIRSCF gives the DIIS step's whole chain (1e-9, 1e-8); four
# processes give one process's energies and weights (1e-9).
ro_nct_step() {  # ro_nct_step STEP [SCF-EXTRA]: the deck of step STEP of the ROHF NCT=1 chain
  local s=$1 mode=3 first=0 units=$(($1 + 2)) conv=${2-DIIS=.T. }
  [ $s = 1 ] && mode=2
  [ $s -ge 4 ] && first=$((s - 3))
  if [ $first = 0 ]; then
    h2 $units $mode $((2 * s + 1)) ROHF 2 1 1 STO 5 "$conv" | sed 's/NASPIN=1/NASPIN=1 NCT=1/'
  else
    h2 $((units - first)) 3 $((2 * (units - first) - 4)) ROHF 1 0 0 STO 5 "$conv" | sed 's/NASPIN=0/NASPIN=0 NCT=1/' |
      awk -v dz=$((5 * first)) '/^H 1.0 / {printf "H 1.0 0.0 0.0 %.1f\n", $5 + dz; next} {print}'
  fi
}
mkdir -p ronct/scr ronct4/scr
for np in 1 4; do
  d=ronct
  [ $np = 4 ] && d=ronct4
  for s in 1 2 3 4 5 6; do
    ro_nct_step $s >$d/chain.inp
    if [ $np = 1 ] && [ $s = 4 ]; then
      for v in rodir roso; do
        mkdir -p $v/scr
        cp ronct/scr/chain.F7* $v/scr/
      done
      sed 's/CONV=1.0E-10 /CONV=1.0E-10 DIRSCF=.TRUE. /' ronct/chain.inp >rodir/chain.inp
      ro_nct_step 4 "" >roso/chain.inp
      for v in rodir roso; do run $v 1 chain.inp || { echo "FAIL: NCT=1 ROHF step 4 ($v) ended with status $?"; bad=1; }; done
      grep -q "START SECOND ORDER SCF" roso/chain.out || { echo "NCT=1 ROHF step 4: no second-order steps"; bad=1; }
    fi
    run $d $np chain.inp || { echo "FAIL: NCT=1 ROHF step $s on $np processes ended with status $?"; tail -3 $d/chain.out; bad=1; break; }
    mv $d/chain.out $d/step$s.out
    out=$d/step$s.out
    if [ $np = 4 ]; then
      within "NCT=1 ROHF step $s, 4 processes against one" "$(final $out)" "$(final ronct/step$s.out)" 1e-9 1e-9
      [ "$(fcuts $out)" = "$(fcuts ronct/step$s.out)" ] || { echo "NCT=1 ROHF step $s: 4 processes print other weights"; bad=1; }
      [ $s -ge 4 ] && within "NCT=1 ROHF step $s whole chain, 4 processes against one" "$(whole $out)" "$(whole ronct/step$s.out)" 1e-9 1e-9
      continue
    fi
    if [ $s -le 3 ]; then
      [ -f rorad/step$s.out ] && within "H(H2)$((s + 2)) ROHF NCT=1 step $s against NCT=0" "$(final $out)" "$(final rorad/step$s.out)" 1e-10 1e-10
    else
      [ -f rorad/step$s.out ] && within "H(H2)$((s + 2)) ROHF NCT=1 step $s, whole chain against NCT=0" "$(whole $out)" "$(final rorad/step$s.out)" 1e-8 1e-8
      [ -f rorad/conv/c$s.out ] && within "H(H2)$((s + 2)) ROHF NCT=1 step $s, whole chain against the conventional ROHF" "$(whole $out)" "$(final rorad/conv/c$s.out)" 1e-8 1e-5
    fi
    case $s in
      2) has $out " NO AO-CUT FOR NEXT ELONGATION STEP" ;;
      3)
        has $out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
        has $out "FCUTA,FCUTB,CTHRSH= 0.105E-05   0.105E-05   0.100E-04"
        has $out "     NOCUT,  NVCUT =    2     1"
        has $out "    NOCUTB, NVCUTB =    1     2" ;;
      4 | 5)
        has $out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
        has $out "                  TOTAL CUT-OFF INFORMATION" ;;
    esac
    if [ $s = 4 ]; then
      within "NCT=1 ROHF step 4, DIRSCF whole chain" "$(whole rodir/chain.out)" "$(whole $out)" 1e-8 1e-8
      within "NCT=1 ROHF step 4, SOSCF whole chain" "$(whole roso/chain.out)" "$(whole $out)" 1e-9 1e-9
    fi
  done
done
# The AO cut of the radical-end polyethylene H-(C2H4)n with ROHF (STO-3G, NASPIN=0, the unpaired
# electron in region B, DIIS), grown from 4 units with NCT=0 and NCT=1 (the two chains side by
# side): the 5- to 8-unit steps give the NCT=0 energies (1e-10); the 8-unit step cuts the first
# unit (H and C2H4, 15 functions, 8 doubly occupied orbitals), the 9-unit step the next C2H4, so
# that the 9- and 10-unit decks leave out 7 and 13 atoms with ICHARG=-1 and stay doublets. Their
# whole chain's energy is the NCT=0 step's to 1e-8 (measured -1.8e-9, +4e-10): the cut chain's
# own ROHF has its singly occupied orbital active, and the later cut adds to both spins' fragment
# densities.
ro_pe_cut() {  # ro_pe_cut UNITS NCT: the deck of the radical-end chain's step with UNITS units
  local n=$1 nct=$2 mode=3 cuta=0 cute=0
  [ $n = 4 ] && mode=2
  [ $nct = 1 ] && [ $n = 9 ] && cuta=7 cute=16
  [ $nct = 1 ] && [ $n = 10 ] && cuta=13 cute=32
  poly $n $mode $((6 * (n - 3) + 1 - cuta)) ROHF 2 0 2 "DIIS=.T. " | sed "s/NASPIN=0/NASPIN=0 NCT=$nct/" |
    awk -v na=$cuta -v ne=$cute '
      /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
      atoms && /^ \$END/ { atoms = 0 }
      atoms && ++k <= na { p += $2; next }
      /^C1$/ { atoms = 1 }
      { lines[++nl] = $0 }
      END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }'
}
ro_pe_chain() {  # ro_pe_chain NCT: the chain in ropecutNCT, each step's output as peUNITS.out
  local nct=$1 n
  mkdir -p ropecut$nct/scr
  for n in 4 5 6 7 8 9 10; do
    ro_pe_cut $n $nct >ropecut$nct/chain.inp
    run ropecut$nct 1 chain.inp || { echo "FAIL: ROHF radical-end polyethylene NCT=$nct, $n units, status $?"; tail -3 ropecut$nct/chain.out; return 1; }
    mv ropecut$nct/chain.out ropecut$nct/pe$n.out
  done
}
ro_pe_chain 0 >ropecut0.log 2>&1 &
ropid=$!
ro_pe_chain 1 >ropecut1.log 2>&1 || bad=1
wait $ropid || bad=1
cat ropecut0.log ropecut1.log
for n in 5 6 7 8; do
  [ -f ropecut1/pe$n.out ] && within "ROHF radical-end polyethylene $n units, NCT=1 against NCT=0" "$(final ropecut1/pe$n.out)" "$(final ropecut0/pe$n.out)" 1e-10 1e-10
done
for n in 9 10; do
  [ -f ropecut1/pe$n.out ] && within "ROHF radical-end polyethylene $n units on the cut chain, whole chain against NCT=0" "$(whole ropecut1/pe$n.out)" "$(final ropecut0/pe$n.out)" 1e-8 1e-8
done
if [ -f ropecut1/pe10.out ]; then
  for n in 5 6 7; do has ropecut1/pe$n.out " NO AO-CUT FOR NEXT ELONGATION STEP"; done
  has ropecut1/pe8.out "     NOCUT,  NVCUT =    8     7"
  has ropecut1/pe8.out "    NOCUTB, NVCUTB =    8     7"
  has ropecut1/pe9.out "                  TOTAL CUT-OFF INFORMATION"
  grep -q "^ \$CONTRL.* MULT=2 .*ICHARG=-1 " ropecut1/chain.inp || { echo "ROHF radical-end polyethylene: the cut deck is not a doublet anion"; bad=1; }
fi
h2 3 2 2 UHF 1 3 0 STO 5 >naspin/n.inp
refused naspin n.inp "THE SPIN EXCESS NASPIN=3 OF REGION A"
# ROHF has no singly occupied beta orbitals for region B's spin excess of -1 (NASPIN=2, MULT=2).
h2 3 2 5 ROHF 2 2 1 STO 5 >rospin/n.inp
refused rospin n.inp "THE SPIN EXCESS NASPIN=2 OF REGION A"
# ROHF RSTRCT: step 4 of the radical-end chain, where the unpaired electron that region B's
# orbitals carried pairs with the new unit and a new one appears at its end. Orbitals held to
# those of the first iteration kept it in place and the SCF never converged; followed once the
# density has settled, the step reaches DIIS's energy (1e-9), which lies within -1e-8 .. +1e-5 of
# the conventional ROHF of (C2H4)8 (measured +1.7e-6). RSTRCT on the H(H2)n radical in region A
# gives DIIS's energies as well.
if [ -d prad/scr ]; then
  cp -r prad rstrct
  cp -r prad rdiis
  poly 8 3 25 ROHF 2 0 2 "DIIS=.T. RSTRCT=.T. " >rstrct/chain.inp
  poly 8 3 25 ROHF 2 0 2 "DIIS=.T. " >rdiis/chain.inp
  poly 8 0 0 ROHF 2 0 2 "DIIS=.T. " >rdiis/conv/c4.inp
  run rstrct 1 chain.inp || { echo "FAIL: ROHF RSTRCT step 4 ended with status $?"; bad=1; }
  run rdiis 1 chain.inp || { echo "FAIL: ROHF DIIS step 4 ended with status $?"; bad=1; }
  conv rdiis c4 || { echo "FAIL: conventional ROHF of (C2H4)8"; bad=1; }
  grep -q "RSTRCT=T" rstrct/chain.out || { echo "ROHF step 4: RSTRCT is not on"; bad=1; }
  within "H-(C2H4)8 ROHF radical end step 4, RSTRCT against DIIS" "$(final rstrct/chain.out)" "$(final rdiis/chain.out)" 1e-9 1e-9
  within "H-(C2H4)8 ROHF radical end step 4" "$(final rdiis/chain.out)" "$(final rdiis/conv/c4.out)" 1e-8 1e-5
fi
# UHF the same: step 4 of the UHF radical-end chain with RSTRCT gives DIIS's energy.
if [ -d peend/scr ]; then
  cp -r peend urst
  cp -r peend udiis
  poly 8 3 25 UHF 2 0 2 "DIIS=.T. RSTRCT=.T. " >urst/chain.inp
  poly 8 3 25 UHF 2 0 2 "DIIS=.T. " >udiis/chain.inp
  run urst 1 chain.inp || { echo "FAIL: UHF RSTRCT step 4 ended with status $?"; bad=1; }
  run udiis 1 chain.inp || { echo "FAIL: UHF DIIS step 4 ended with status $?"; bad=1; }
  grep -q "RSTRCT=T" urst/chain.out || { echo "UHF step 4: RSTRCT is not on"; bad=1; }
  within "H-(C2H4)8 UHF radical end step 4, RSTRCT against DIIS" "$(final urst/chain.out)" "$(final udiis/chain.out)" 1e-9 1e-9
fi
if [ -d rorad/scr ] && steps_only rorst h2 1 3 3 ROHF 2 1 1 STO 5 "DIIS=.T. RSTRCT=.T. "; then
  for s in 2 3; do
    grep -q "RSTRCT=T" rorst/step$s.out || { echo "ROHF RSTRCT step $s: RSTRCT is not on"; bad=1; }
    within "H(H2)$((s + 2)) ROHF radical in A step $s, RSTRCT against DIIS" "$(final rorst/step$s.out)" "$(final rorad/step$s.out)" 1e-9 1e-9
  done
fi
# Steps of another SCFTYP on a chain's files: a UHF step on an RHF chain finds ELGVEC short; an
# RHF step on files with more records than an RHF step wrote (here one record appended to the
# RHF chain's ELGVEC, as the UHF step's beta records would lie beyond) stops naming the file.
if [ -d h2r/scr ] && [ -d h2u/scr ]; then
  cp -r h2r mixu
  h2 6 3 8 UHF 1 0 0 STO 5 >mixu/chain.inp
  refused mixu chain.inp "THE FILE ELGVEC WRITTEN BY ELONGATION STEP 3 IS SHORT OR DAMAGED"
  cp -r h2r mixr
  python3 -c 'import struct, sys; f = open(sys.argv[1], "ab"); d = bytes(80); f.write(struct.pack("<q", 80) + d + struct.pack("<q", 80))' \
    mixr/scr/chain.F75e
  h2 6 3 8 RHF 1 0 0 STO 5 >mixr/chain.inp
  refused mixr chain.inp "THE ELONGATION STEP FILE ELGVEC HOLDS MORE THAN THE 3 RECORDS AN RHF STEP READS"
  cp -r h2r same
  h2 6 3 8 RHF 1 0 0 STO 5 >same/chain.inp
  run same 1 chain.inp || { echo "same: the RHF step on the RHF chain's files stopped"; bad=1; }
fi
exit $bad
