#!/usr/bin/env bash
# elg_uhf_chain.sh ROOT BUILD: open-shell (UHF, ROHF) elongation chains, one job in one scratch
# directory per chain, each step beside the conventional UHF or ROHF of the same chain.
# - A doublet: an H atom 5.0 bohr before a chain of H2 units (bond 1.4 bohr, units 5.0 bohr apart,
#   bohr input), STO-3G, the radical in region A (NASPIN=1, MULT=2), grown from H(H2)3 with NATM=3
#   by two steps. Step 1 is the conventional UHF (1e-9); steps 2 and 3 lie above the conventional
#   UHF by at most 1e-5 and below it by no more than 1e-8 (measured +1.0e-6, +2.0e-6). Region A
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
# - The AO cut with UHF (NCT=1): the steps before a unit would be cut give the NCT=0 energies, the
#   weight taken from both spins' region-B sets; the step that would cut stops (below); 4
#   processes give the same energies and weight and stop at the same step.
# - Refusals: ROHF with a spin excess in region A (NASPIN=1, after its first step's SCF), the AO
#   cut with ROHF (NCT=1), RSTRCT in a later ROHF step, and a NASPIN that leaves region A
#   fewer beta electrons than none (NASPIN=3).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-uhf-chain
pe=$root/tests/decks/elg_polyethylene.py
bad=0
final() { awk '/FINAL (RHF|UHF|ROHF) ENERGY IS/ {e = $5} END {print e}' "$1"; }
within() {  # within WHAT GOT REF BELOW ABOVE: REF - BELOW <= GOT <= REF + ABOVE
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: no energy ($2 against $3)"; bad=1; return; }
  awk -v g="$2" -v r="$3" -v lo="$4" -v hi="$5" 'BEGIN { exit !(g >= r - lo && g <= r + hi) }' ||
    { echo "$1: $2 against $3 (allowed -$4 .. +$5)"; bad=1; }
  echo "$1: $2 - $3 = $(awk -v g="$2" -v r="$3" 'BEGIN { printf "%.2e", g - r }')"
}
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
  python3 "$pe" "$1" "$2" "$3" STO |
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

# The chains need nothing of one another: they grow side by side, four at a time, each in its own
# directory, and the checks below read them once all have ended.
# beside DIR COMMAND...: COMMAND in the background, its status kept in DIR.grown.
beside() {
  local d=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  ( "$@"; echo $? >"$d.grown" ) &
}
# grown DIR: the chain in DIR grew (a chain that did not has set bad).
grown() {
  [ "$(cat "$1.grown" 2>/dev/null)" = 0 ] && return 0
  bad=1
  return 1
}
beside peend grow peend poly 1 5 3 UHF 2 0 2
beside perad grow perad poly 1 5 3 UHF 2 1 1
beside prad grow prad poly 1 5 3 ROHF 2 0 2 "DIIS=.T. "
beside prso steps_only prso poly 1 5 3 ROHF 2 0 2
beside peu steps_only peu poly 1 4 3 UHF 1 0 0
beside per steps_only per poly 1 4 3 RHF 1 0 0
beside pers steps_only pers poly 1 4 3 ROHF 1 0 0 "DIIS=.T. "
beside rad grow rad h2 1 3 3 UHF 2 1 1 STO 5
beside rad4 grow rad4 h2 4 3 3 UHF 2 1 1 STO 5
beside far grow far h2 1 3 3 UHF 2 1 1 N31 8
beside sod grow sod h2 1 3 3 UHF 2 1 1 N31 5
beside sos steps_only sos h2 1 3 3 UHF 2 1 1 N31 5 "SOSCF=.T. DIIS=.F. "
beside sor steps_only sor h2 1 3 3 UHF 2 1 1 N31 5 "RSTRCT=.T. "
beside h2u steps_only h2u h2 1 3 3 UHF 1 0 0 STO 5
beside h2r steps_only h2r h2 1 3 3 RHF 1 0 0 STO 5
wait

# The doublet H(H2)n at STO-3G, on one process and on four.
if grown rad; then
  for s in 1 2 3; do
    e=$(final rad/step$s.out) r=$(final rad/conv/c$s.out)
    within "H(H2)$((s + 2)) STO-3G conventional UHF against psi4" "$r" "${psi4[$s]}" 2e-9 2e-9
    if [ $s = 1 ]; then within "H(H2)3 step 1" "$e" "$r" 1e-9 1e-9; else within "H(H2)$((s + 2)) step $s" "$e" "$r" 1e-8 1e-5; fi
  done
  grep -qxF " REGION A:           3              2" rad/step3.out ||
    { echo "H(H2)5 step 3: region A does not hold 3 alpha and 2 beta occupied orbitals"; bad=1; }
  grep -qxF " NUMBER OF ELONGATION STEPS:    3" rad/step3.out || { echo "H(H2)5: the step counter does not read 3"; bad=1; }
  if grown rad4; then
    for s in 1 2 3; do within "H(H2)$((s + 2)) step $s, 4 processes against one" "$(final rad4/step$s.out)" "$(final rad/step$s.out)" 1e-9 1e-9; done
  fi
fi
# The doublet at 6-31G, 8.0 bohr: the frozen orbitals cost nothing.
if grown far; then
  for s in 1 2 3; do within "H(H2)$((s + 2)) 6-31G 8 bohr step $s" "$(final far/step$s.out)" "$(final far/conv/c$s.out)" 1e-8 1e-8; done
fi
# SOSCF against DIIS at 6-31G, 5.0 bohr, where freezing region A costs 3.5e-4 and 9.1e-4 Eh: a
# second-order step that rotated a frozen orbital would go down to the conventional energy.
if grown sod && grown sos && grown sor; then
  for s in 2 3; do
    grep -q "START SECOND ORDER SCF" sos/step$s.out || { echo "SOSCF step $s: no second-order steps"; bad=1; }
    within "H(H2)$((s + 2)) 6-31G 5 bohr step $s, SOSCF against DIIS" "$(final sos/step$s.out)" "$(final sod/step$s.out)" 1e-9 1e-9
    grep -q "RSTRCT=T" sor/step$s.out || { echo "RSTRCT step $s: RSTRCT is not on"; bad=1; }
    within "H(H2)$((s + 2)) 6-31G 5 bohr step $s, RSTRCT against DIIS" "$(final sor/step$s.out)" "$(final sod/step$s.out)" 1e-9 1e-9
    within "H(H2)$((s + 2)) 6-31G 5 bohr step $s, above the conventional UHF" "$(final sod/step$s.out)" "$(final sod/conv/c$s.out)" -1e-4 2e-3
  done
fi
# The closed-shell limit.
if grown h2u && grown h2r; then
  for s in 1 2 3; do within "(H2)$((s + 2)) UHF singlet step $s against the RHF step" "$(final h2u/step$s.out)" "$(final h2r/step$s.out)" 1e-9 1e-9; done
fi
if grown peu && grown per; then
  for s in 1 2 3; do within "polyethylene $((s + 3)) units UHF singlet step $s against the RHF step" "$(final peu/step$s.out)" "$(final per/step$s.out)" 1e-9 1e-9; done
fi
# The carbon radical.
if grown perad; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "(C2H4)$((s + 4))-H radical step $s" "$(final perad/step$s.out)" "$(final perad/conv/c$s.out)" $lo $hi
  done
fi
# The radical at the growing end, in region B (NASPIN=0): a new unit bonds to it each step and the
# unpaired electron moves on to the new end.
if grown peend; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "H-(C2H4)$((s + 4)) radical end step $s" "$(final peend/step$s.out)" "$(final peend/conv/c$s.out)" $lo $hi
  done
  grep -qxF " REGION B:          33             32" peend/step3.out ||
    { echo "H-(C2H4)7 step 3: region B does not hold 33 alpha and 32 beta occupied orbitals"; bad=1; }
fi

# ROHF (with DIIS): the radical end against conventional ROHF, the singlet against the RHF steps.
if grown prad; then
  for s in 1 2 3; do
    lo=1e-8 hi=1e-5
    [ $s = 1 ] && lo=1e-9 hi=1e-9
    within "H-(C2H4)$((s + 4)) ROHF radical end step $s" "$(final prad/step$s.out)" "$(final prad/conv/c$s.out)" $lo $hi
  done
  grep -qxF " REGION M:           8              7" prad/step3.out ||
    { echo "H-(C2H4)7 ROHF step 3: region M does not hold 8 alpha and 7 beta occupied orbitals"; bad=1; }
  # The default converger of ROHF, SOSCF, gives the same steps (freezing costs 5.8e-7 and 1.1e-6
  # Eh here: a second-order step that rotated a frozen orbital would take them back).
  if grown prso; then
    for s in 2 3; do
      grep -q "START SECOND ORDER SCF" prso/step$s.out || { echo "ROHF step $s: no second-order steps"; bad=1; }
      within "H-(C2H4)$((s + 4)) ROHF radical end step $s, SOSCF against DIIS" "$(final prso/step$s.out)" "$(final prad/step$s.out)" 1e-9 1e-9
    done
  fi
fi
if grown per && grown pers; then
  for s in 1 2 3; do within "polyethylene $((s + 3)) units ROHF singlet step $s against the RHF step" "$(final pers/step$s.out)" "$(final per/step$s.out)" 1e-9 1e-9; done
fi

# Refusals.
refused() {  # refused DIR DECK-FILE TEXT
  run "$1" 1 "$2" && { echo "$1: the run did not stop"; bad=1; return; }
  grep -qF "$3" "$1/${2%.inp}.out" || { echo "$1: no line [$3]"; grep -E "NOT AVAILABLE|ERROR" "$1/${2%.inp}.out" | head -2; bad=1; }
}
mkdir -p rohf/scr nct/scr naspin/scr rnct/scr
h2 3 2 3 ROHF 2 1 1 STO 5 >rohf/r.inp
refused rohf r.inp "THE ROHF ELONGATION METHOD WITH A SPIN EXCESS IN REGION A (NASPIN) IS NOT AVAILABLE YET"
h2 3 2 3 ROHF 2 0 1 STO 5 | sed 's/NASPIN=0/NASPIN=0 NCT=1/' >rnct/n.inp
refused rnct n.inp "THE OPEN-SHELL ELONGATION METHOD WITH THE AO CUT (NCT) IS NOT AVAILABLE YET"
# UHF with NCT=1: the doublet H(H2)n grown as above. Steps 1 and 2 give the NCT=0 energies
# (1e-10); after step 2 the weight on the oldest unit (2.91e-5, kept) is the larger of the two
# spins' (2.910e-5 alpha, 2.895e-5 beta), recomputed from the step's files; step 3's weight
# (1.05e-6) would cut the unit, and there the run stops after its SCF (the NCT=0 energy), the
# cut not being built for open shells.
nct_step() {  # nct_step STEP
  local mode=3
  [ $1 = 1 ] && mode=2
  h2 $(($1 + 2)) $mode $((2 * $1 + 1)) UHF 2 1 1 STO 5 | sed 's/NASPIN=1/NASPIN=1 NCT=1/' >nct/chain.inp
}
for s in 1 2; do
  nct_step $s
  run nct 1 chain.inp || { echo "FAIL: NCT=1 UHF step $s ended with status $?"; tail -3 nct/chain.out; bad=1; break; }
  mv nct/chain.out nct/step$s.out
  [ -f rad/step$s.out ] && within "H(H2)$((s + 2)) UHF NCT=1 step $s against NCT=0" "$(final nct/step$s.out)" "$(final rad/step$s.out)" 1e-10 1e-10
done
if [ -f nct/step2.out ]; then
  w=$(awk '/FCUT,CTHRSH=/ {print $2}' nct/step2.out)
  grep -qF " NO AO-CUT FOR NEXT ELONGATION STEP" nct/step2.out || { echo "NCT=1 UHF step 2: the unit was not kept"; bad=1; }
  if [ -z "$w" ]; then
    echo "NCT=1 UHF step 2: no weight printed"; bad=1
  else
    python3 "$root/tests/decks/elg_ao_cut_weight.py" nct/scr/chain.F71e nct/scr/chain.F75e 5 "$w" UHF || bad=1
  fi
  nct_step 3
  refused nct chain.inp "THE OPEN-SHELL ELONGATION METHOD WITH THE AO CUT (NCT) IS NOT AVAILABLE YET"
  grep -qF " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" nct/chain.out ||
    { echo "NCT=1 UHF step 3: the stop came before the cut decision"; bad=1; }
  [ -f rad/step3.out ] && within "H(H2)5 UHF NCT=1 step 3 (stopped at the cut) against NCT=0" "$(final nct/chain.out)" "$(final rad/step3.out)" 1e-10 1e-10
  mv nct/chain.out nct/step3.out
  # Four processes: the same energies and weight, and every process stops at the cut.
  mkdir -p nct4/scr
  for s in 1 2 3; do
    nct_step $s
    cp nct/chain.inp nct4/chain.inp
    run nct4 4 chain.inp
    rc=$?
    if [ $s = 3 ]; then
      [ $rc != 0 ] && grep -qF "THE OPEN-SHELL ELONGATION METHOD WITH THE AO CUT (NCT) IS NOT AVAILABLE YET" nct4/chain.out ||
        { echo "NCT=1 UHF step 3 on 4 processes: no stop at the cut (status $rc)"; bad=1; }
    elif [ $rc != 0 ]; then
      echo "FAIL: NCT=1 UHF step $s on 4 processes ended with status $rc"; bad=1; break
    fi
    within "H(H2)$((s + 2)) UHF NCT=1 step $s, 4 processes against one" "$(final nct4/chain.out)" "$(final nct/step$s.out)" 1e-9 1e-9
    [ $s = 2 ] && { [ "$(awk '/FCUT,CTHRSH=/ {print $2}' nct4/chain.out)" = "$w" ] || { echo "NCT=1 UHF step 2: 4 processes print another weight"; bad=1; }; }
  done
fi
h2 3 2 2 UHF 1 3 0 STO 5 >naspin/n.inp
refused naspin n.inp "THE SPIN EXCESS NASPIN=3 OF REGION A"
if [ -d prad/scr ]; then
  cp -r prad rstrct
  poly 8 3 25 ROHF 2 0 2 "DIIS=.T. RSTRCT=.T. " >rstrct/chain.inp
  refused rstrct chain.inp "THE ROHF ELONGATION STEP WITH RSTRCT IS NOT AVAILABLE YET"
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
