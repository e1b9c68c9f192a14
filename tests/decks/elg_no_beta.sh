#!/usr/bin/env bash
# elg_no_beta.sh ROOT BUILD: open-shell elongation chains without beta electrons. Every H atom of a
# chain of H atoms (6-31G, bohr input) has its electron alpha: MULT = NAT+1, NB = 0, and region A
# holds all of its atoms' spin (NASPIN = NATM). Each step adds two atoms.
# - H6 -> H8 -> H10, atoms 4.0 bohr apart, UHF and ROHF. Step 1 is the conventional run (1e-9);
#   steps 2 and 3 lie above the conventional energy of the same chain by at most 1e-5 and below it
#   by no more than 1e-8 (measured +1.8e-6, +3.8e-6). The first step's localisation finds no beta
#   orbitals in the SCF's records (a UHF without beta electrons clears them) and takes the alpha
#   set as the basis of the vacant beta space; without that its beta localisation is not unitary
#   and the run stops. The region tables report no beta occupied orbitals in any region (the ROHF
#   one printed -4 in region M, region B's alpha count taken for its beta one).
# - A single determinant of alpha electrons is the same in UHF and ROHF: the ROHF steps give the
#   UHF steps' energies (1e-9); so do UHF with SOSCF, ROHF with DIIS, and both with RSTRCT. Four
#   processes give one process's energies (1e-9).
# - The conventional UHF energies are psi4 1.3.2's (UHF, scf_type pk, e/d convergence 1e-12/1e-10)
#   to 3e-8: -2.951377996635, -3.932465181277, -4.913552240832 (korvid's 6-31G hydrogen puts the
#   H atom 1.5e-9 Eh above psi4's, -0.4982329092 against -0.498232910729).
# - The gradient of step 2 (UHF and ROHF) on the new unit's last atom against the central
#   difference of the step energy (h = 1e-3): 2e-7 (measured 1.4e-8).
# - The AO cut (NCT=1), atoms 5.0 bohr apart, UHF and ROHF: step 3 cuts the first two atoms (2
#   alpha and no beta occupied orbitals: "NOCUTB, NVCUTB = 0 4"); the deck of step 4 leaves them
#   out (MULT=11), and its energy of the whole chain is the NCT=0 step 4's (H12) to 1e-8 (measured
#   1e-10).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-no-beta
bad=0
final() { awk '/FINAL (UHF|ROHF) ENERGY IS/ {e = $5} END {print e}' "$1"; }
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION ROHF.UHF TOTAL ENERGY:/ {print $5; exit}' "$1"; }
gz() { awk -v a=$2 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" && NF == 5 {print $5; exit}' "$1"; }
has() { grep -qxF -- "$2" "$1" || { echo "$1: no line [$2]"; bad=1; }; }
. "$root/tests/decks/lib/within.sh"
# hchain FIRST LAST NELONG NATM SCFTYP SPACING [SCF-EXTRA] [RUNTYP] [DZ]: atoms FIRST..LAST
# (0-based places along z) of the chain, the last one moved by DZ.
hchain() {
  local k n=$(($2 - $1 + 1))
  printf ' $CONTRL SCFTYP=%s MULT=%s RUNTYP=%s MAXIT=200 UNITS=BOHR $END\n' "$5" $((n + 1)) "${8:-ENERGY}"
  printf ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-10 %s$END\n' "${7:-}"
  [ "$3" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=%s $END\n' "$3" "$4" "$4"
  printf ' $DATA\nCHAIN\nC1\n'
  for ((k = $1; k <= $2; k++)); do
    awk -v k=$k -v s="$6" -v l=$2 -v d="${9:-0}" 'BEGIN { printf "H 1.0 0.0 0.0 %.6f\n", k * s + (k == l ? d : 0) }'
  done
  printf ' $END\n'
}
run() {  # run DIR NPROC DECK-FILE: korvid on the deck in DIR with DIR's scratch directory
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" "$3" "$2" >"${3%.inp}.out" 2>&1 )
}
conv() {  # conv DIR NAME: the conventional run of DIR/conv/NAME.inp
  ( cd "$1/conv" && env -u KORVID_SCRATCH "$root/korvid-run" "$2.inp" 1 >"$2.out" 2>&1 )
}
# grow DIR NPROC SCFTYP SPACING STEPS [SCF-EXTRA] [CONV]: the chain from H6, DIR/stepK.out; with
# CONV=1 the conventional runs in DIR/conv/cK.out.
grow() {
  local d=$1 step last mode
  mkdir -p "$d/scr" "$d/conv"
  for ((step = 1; step <= $5; step++)); do
    last=$((3 + 2 * step)) mode=3
    [ $step = 1 ] && mode=2
    hchain 0 $last $mode $((2 * step)) "$3" "$4" "${6:-}" >"$d/chain.inp"
    run "$d" "$2" chain.inp || { echo "FAIL: $d step $step ended with status $?"; tail -3 "$d/chain.out"; bad=1; return 1; }
    mv "$d/chain.out" "$d/step$step.out"
    if [ "${7:-0}" = 1 ]; then
      hchain 0 $last 0 0 "$3" "$4" "${6:-}" >"$d/conv/c$step.inp"
      conv "$d" c$step || { echo "FAIL: $d conventional run $step"; bad=1; return 1; }
    fi
  done
}
declare -A psi4=([1]=-2.951377996635 [2]=-3.932465181277 [3]=-4.913552240832)

grow uhf 1 UHF 4.0 3 "" 1 &
grow rohf 1 ROHF 4.0 3 "" 1 &
grow uso 1 UHF 4.0 3 "SOSCF=.T. DIIS=.F. " &
grow rdiis 1 ROHF 4.0 3 "DIIS=.T. " &
wait
grow u4 4 UHF 4.0 3 &
grow r4 4 ROHF 4.0 3 &
grow urst 1 UHF 4.0 3 "RSTRCT=.T. " &
grow rrst 1 ROHF 4.0 3 "DIIS=.T. RSTRCT=.T. " &
wait
for t in uhf rohf; do
  for s in 1 2 3; do
    e=$(final $t/step$s.out) r=$(final $t/conv/c$s.out)
    if [ $s = 1 ]; then within "$t H6 step 1" "$e" "$r" 1e-9 1e-9; else within "$t H$((4 + 2 * s)) step $s" "$e" "$r" 1e-8 1e-5; fi
    [ $t = uhf ] && within "H$((4 + 2 * s)) conventional UHF against psi4" "$r" "${psi4[$s]}" 3e-8 3e-8
  done
done
for t in uhf rohf; do
  has $t/step3.out " REGION A:           4              0"
  has $t/step3.out " REGION B:           4              0"
  has $t/step3.out " REGION M:           2              0"
done
for s in 1 2 3; do
  u=$(final uhf/step$s.out)
  within "H$((4 + 2 * s)) step $s, ROHF against UHF" "$(final rohf/step$s.out)" "$u" 1e-9 1e-9
  within "H$((4 + 2 * s)) step $s, UHF SOSCF against DIIS" "$(final uso/step$s.out)" "$u" 1e-9 1e-9
  within "H$((4 + 2 * s)) step $s, ROHF DIIS against SOSCF" "$(final rdiis/step$s.out)" "$(final rohf/step$s.out)" 1e-9 1e-9
  within "H$((4 + 2 * s)) step $s, UHF RSTRCT" "$(final urst/step$s.out)" "$u" 1e-9 1e-9
  within "H$((4 + 2 * s)) step $s, ROHF RSTRCT" "$(final rrst/step$s.out)" "$u" 1e-9 1e-9
  within "H$((4 + 2 * s)) step $s, UHF on 4 processes" "$(final u4/step$s.out)" "$u" 1e-9 1e-9
  within "H$((4 + 2 * s)) step $s, ROHF on 4 processes" "$(final r4/step$s.out)" "$(final rohf/step$s.out)" 1e-9 1e-9
done
for d in uso/step3.out rohf/step3.out; do grep -q "START SECOND ORDER SCF" $d || { echo "$d: no second-order steps"; bad=1; }; done

# The gradient of step 2 on atom 8 (z) against the central difference of the step's energy, each
# run on a copy of the first step's files.
for t in UHF ROHF; do
  g=grad$t
  mkdir -p $g/first/scr
  hchain 0 5 2 2 $t 4.0 >$g/first/chain.inp
  run $g/first 1 chain.inp || { echo "FAIL: $t first step for the gradient"; bad=1; continue; }
  for v in g p m; do
    mkdir -p $g/$v/scr
    cp $g/first/scr/chain.F* $g/$v/scr/
  done
  hchain 0 7 3 4 $t 4.0 "" GRADIENT | sed 's/CONV=1.0E-10/CONV=1.0E-11/' >$g/g/chain.inp
  hchain 0 7 3 4 $t 4.0 "" ENERGY 0.001 | sed 's/CONV=1.0E-10/CONV=1.0E-11/' >$g/p/chain.inp
  hchain 0 7 3 4 $t 4.0 "" ENERGY -0.001 | sed 's/CONV=1.0E-10/CONV=1.0E-11/' >$g/m/chain.inp
  for v in g p m; do run $g/$v 1 chain.inp || { echo "FAIL: $t gradient run $v"; bad=1; }; done
  fd=$(awk -v p="$(final $g/p/chain.out)" -v m="$(final $g/m/chain.out)" 'BEGIN { if (p != "" && m != "") printf "%.9f", (p - m) / 0.002 }')
  within "$t H8 step 2 gradient of atom 8 (z) against the central difference" "$(gz $g/g/chain.out 8)" "$fd" 2e-7 2e-7
done

# The AO cut: NCT=0 and NCT=1 chains side by side, step 4 of the cut chain without the cut atoms.
for t in UHF ROHF; do
  grow nocut$t 1 $t 5.0 4 &
  (
    d=cut$t
    mkdir -p $d/scr
    for s in 1 2 3 4; do
      if [ $s = 4 ]; then
        hchain 2 11 3 6 $t 5.0 | sed 's/NASPIN=6/NASPIN=6 NCT=1/'
      else
        hchain 0 $((3 + 2 * s)) $((s == 1 ? 2 : 3)) $((2 * s)) $t 5.0 | sed "s/NASPIN=$((2 * s))/NASPIN=$((2 * s)) NCT=1/"
      fi >$d/chain.inp
      run $d 1 chain.inp || { echo "FAIL: $d step $s ended with status $?"; tail -3 $d/chain.out; exit 1; }
      mv $d/chain.out $d/step$s.out
    done
  ) || bad=1
  wait
  has cut$t/step3.out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
  has cut$t/step3.out "     NOCUT,  NVCUT =    2     2"
  has cut$t/step3.out "    NOCUTB, NVCUTB =    0     4"
  for s in 2 3; do within "$t H$((4 + 2 * s)) NCT=1 step $s against NCT=0" "$(final cut$t/step$s.out)" "$(final nocut$t/step$s.out)" 1e-10 1e-10; done
  within "$t H12 NCT=1 step 4, whole chain against NCT=0" "$(whole cut$t/step4.out)" "$(final nocut$t/step4.out)" 1e-8 1e-8
done
exit $bad
