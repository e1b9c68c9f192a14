#!/usr/bin/env bash
# elg_ao_cut.sh ROOT BUILD: the AO cut of an STO-3G H2 chain (bond 1.4 bohr, units 5.0 bohr
# apart) grown four steps, once with NCT=0, once with NCT=1 on one process and once with NCT=1
# on four, each in a scratch directory of its own.
# - Every step prints "PREPARING FOR AO-CUT,NCUTX=   0"; step 1 (one unit in the history) prints
#   no weight.
# - The weight of the region-B orbitals on the oldest unit, printed after "FCUT,CTHRSH=", is
#   recomputed from the ELGDAT and ELGVEC files of the NCT=0 step (elg_ao_cut_weight.py, its own
#   STO-3G overlap) to the printed digits: 2.9e-5 after step 2 (kept, "NO AO-CUT FOR NEXT
#   ELONGATION STEP"), 1.0e-6 after step 3.
# - NCT=0: step 3 keeps the unit in spite of the small weight; step 4 runs.
# - NCT=1: steps 1 to 3 give the NCT=0 energies and weights (1e-10); step 3 prints "AO-CUT CAN BE
#   PERFORMED IN THE NEXT ELG STEP" and the fragment table (2 atoms, 2 shells, 2 electrons, 6
#   Gaussians), and its step files are the NCT=0 ones with the first unit cut
#   (elg_ao_cut_files.py: counts, orbital arrays, densities and the ELGCUT records). Step 4 with
#   NCT=0 on copies of the same files stops naming the cut: read as an uncut chain they gave
#   -6.6890585, 1.3e-3 below the conventional RHF of (H2)6 (-6.6877496).
# - NCT=1, steps 4 to 6 on the cut chain: each deck leaves out the units cut so far (NATM all
#   but the last two units), and each step cuts one unit more (the weight stays 1.04e-6), so the
#   cut-off fragment grows from one to three units; steps 4 and 5 print the totals of the
#   fragment after the later cut. The energy of the whole chain ("ELONGATION RHF TOTAL ENERGY"
#   after "TOTAL ENERGY INCLUDING CUT OFF FRAGMENT") stays within 1e-8 of the NCT=0 step
#   (9e-10, 1.6e-9, 2.5e-9 when written; 2.7e-8 and 5.9e-8 in steps 5 and 6 when the localised
#   orbitals of a cut chain were made orthonormal over the current functions alone) and within 1e-5 above the conventional RHF of the whole
#   chain, run here too ((H2)6 to (H2)8: 3.0e-6, 4.0e-6, 5.0e-6 above). The whole chain's dipole
#   moment ("TOTAL DIPOLE MOMENT") is the NCT=0 step's to 2e-5 D. With SKPCUT step 4
#   gives the same step energy and no whole-chain block. With DIRSCF step 4 writes no EGINTA or
#   EGINTB file and gives the same fragment part of the energy (the ordinary step keeps both
#   files), and with the Schwarz screening of $INTGRL off it skips no quartet and prints the
#   switch off; with an applied field ($EFIELD) the whole chain's energy is the NCT=0 step's, and a one-field
#   finite-field run ($FFCALC ONEFLD) gives the $EFIELD energies and prints its own block. DIIS
#   in place of SOSCF gives step 4's whole-chain energy to 1e-9; a Kohn-Sham step 4 (B3LYP) is
#   refused: "DFT (HYBRID FUNCTIONALS) ARE NOT USED FOR ELONGATION".
# - Four processes: the same weights and energies (1e-9), every process with its own ELGCUT copy
#   equal to the master's.
# - An STO-3G polyethylene chain with a terminal H, cut in its 7- and 8-unit steps (below).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-ao-cut
chain() {  # chain UNITS NELONG NATM NCT [FIRST: units 0..FIRST-1 left out, cut off before]
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
  printf ' $SCF CONV=1.0E-10 $END\n'
  [ "$2" = 0 ] || printf ' $ELG NELONG=%s NATM=%s NCT=%s $END\n' "$2" "$3" "$4"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$1"
  local k
  for ((k = ${5:-0}; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
bad=0
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION RHF TOTAL ENERGY:/ {print $5; exit}' "$1"; }
dipz() { awk '/TOTAL DIPOLE MOMENT/ {on = 1} on && / DB$/ {print $3; exit}' "$1"; }
dipz0() { awk '/ DX +DY +DZ/ {getline; print $3; exit}' "$1"; }
fcut() { awk '/^FCUT,CTHRSH=/ {sub(/^FCUT,CTHRSH=/, ""); print $1; exit}' "$1"; }
same() {  # same WHAT A B TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: missing value ($2 / $3)"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
}
has() { grep -qxF -- "$2" "$1" || { echo "$1: no line [$2]"; bad=1; }; }
mkdir -p "$work/conv"
for n in 6 7 8; do
  chain $n 0 0 0 >"$work/conv/h$n.inp"
  (cd "$work/conv" && "$root/korvid-run" h$n.inp 1 >"$work/conv$n.out" 2>&1) || { echo "FAIL: conventional RHF of (H2)$n"; bad=1; }
done
for run in n0 c1 c4; do
  nct=1 np=1
  [ $run = n0 ] && nct=0
  [ $run = c4 ] && np=4
  export KORVID_SCRATCH=$work/scr-$run
  mkdir -p "$KORVID_SCRATCH" "$work/$run"
  cd "$work/$run" || exit 2
  for step in 1 2 3 4 5 6; do
    mode=3
    [ $step = 1 ] && mode=2
    units=$((step + 2)) first=0
    [ $run != n0 ] && [ $step -ge 4 ] && first=$((step - 3))
    chain $units $mode $((2 * (units - first) - 4)) $nct $first >chain.inp
    # The direct SCF of step 4 on four processes, each with its share of the quartets.
    if [ $run = c4 ] && [ $step = 4 ]; then
      mkdir -p "$work/scr-dir4" dir
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-dir4/"
      sed 's/^ \$SCF CONV=1.0E-10 \$END/ $SCF CONV=1.0E-10 DIRSCF=.TRUE. $END/' chain.inp >dir/chain.inp
      ( cd dir && KORVID_SCRATCH=$work/scr-dir4 "$root/korvid-run" chain.inp 4 >step4.out 2>&1 ) ||
        { echo "the direct SCF step on the cut chain failed on four processes"; bad=1; }
      same "direct SCF: whole-chain energy on four processes against one" "$(whole dir/step4.out)" \
        "$(whole "$work/c1/dir/step4.out")" 1e-9
    fi
    # An applied field ($EFIELD) in step 4, on copies of the step files of NCT=0 and of NCT=1.
    if [ $run != c4 ] && [ $step = 4 ]; then
      mkdir -p "$work/scr-ef-$run" "$work/ef-$run"
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-ef-$run/"
      # At the quiet print level (NPRINT=-5) too, which drops the Schwarz counts.
      sed -e 's/^ \$SCF CONV=1.0E-10 \$END/&\n $EFIELD EVEC(1)=0.0,0.0,0.01 $END/' \
        -e 's/^ \$CONTRL SCFTYP=RHF/& NPRINT=-5/' chain.inp >"$work/ef-$run/chain.inp"
      ( cd "$work/ef-$run" && KORVID_SCRATCH=$work/scr-ef-$run "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) ||
        { echo "$run: the step with an applied field failed"; bad=1; }
      grep -q "^ \$EFIELD EVEC" "$work/ef-$run/chain.inp" || { echo "$run: the field deck lacks \$EFIELD"; bad=1; }
      grep -q "NPRINT=-5" "$work/ef-$run/chain.inp" || { echo "$run: the field deck lacks NPRINT=-5"; bad=1; }
      ! grep -q "SCHWARZ INEQUALITY TEST SKIPPED" "$work/ef-$run/step4.out" ||
        { echo "$run: NPRINT=-5 prints the Schwarz counts"; bad=1; }
    fi
    # The same field from a one-field finite-field run ($FFCALC ONEFLD) on the cut chain.
    if [ $run = c1 ] && [ $step = 4 ]; then
      mkdir -p "$work/scr-ff" "$work/ff"
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-ff/"
      sed -e 's/RUNTYP=ENERGY/RUNTYP=FFIELD/' \
        -e 's/^ \$SCF CONV=1.0E-10 \$END/&\n $FFCALC ONEFLD=.TRUE. EFIELD(1)=0.0,0.0,0.01 $END/' chain.inp >"$work/ff/chain.inp"
      ( cd "$work/ff" && KORVID_SCRATCH=$work/scr-ff "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) ||
        { echo "the one-field finite-field step on the cut chain failed"; bad=1; }
    fi
    if [ $run = c1 ] && [ $step = 4 ]; then
      mkdir -p "$work/scr-off" off "$work/scr-skp" skp "$work/scr-dir" dir "$work/scr-dns" dns
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-off/"
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-skp/"
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-dir/"
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-dns/"
      # Direct SCF: the integrals with a cut-off shell go straight into the Fock matrices, and
      # no integral file is written.
      sed 's/^ \$SCF CONV=1.0E-10 \$END/ $SCF CONV=1.0E-10 DIRSCF=.TRUE. $END/' chain.inp >dir/chain.inp
      ( cd dir && KORVID_SCRATCH=$work/scr-dir "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) ||
        { echo "the direct SCF step on the cut chain failed"; bad=1; }
      # The same with the Schwarz screening of $INTGRL off: every quartet with a cut-off shell.
      sed 's/^ \$SCF CONV=1.0E-10 DIRSCF=.TRUE. \$END/&\n $INTGRL SCHWRZ=.FALSE. $END/' dir/chain.inp >dns/chain.inp
      ( cd dns && KORVID_SCRATCH=$work/scr-dns "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) ||
        { echo "the direct SCF step on the cut chain without Schwarz screening failed"; bad=1; }
      # DIIS in place of SOSCF, and a Kohn-Sham step, which the cut chain refuses: the cut-off
      # fragment's density has no exchange-correlation part on the kept functions' grid.
      mkdir -p "$work/scr-diis" diis "$work/scr-dft" dft
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-diis/"
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-dft/"
      sed 's/^ \$SCF CONV=1.0E-10 \$END/ $SCF CONV=1.0E-10 DIIS=.T. SOSCF=.F. $END/' chain.inp >diis/chain.inp
      ( cd diis && KORVID_SCRATCH=$work/scr-diis "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) ||
        { echo "the DIIS step on the cut chain failed"; bad=1; }
      sed 's/^ \$CONTRL SCFTYP=RHF/& DFTTYP=B3LYP/' chain.inp >dft/chain.inp
      ( cd dft && KORVID_SCRATCH=$work/scr-dft "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) &&
        { echo "a Kohn-Sham step on the cut chain ended with status 0"; bad=1; }
      has dft/step4.out " DFT (HYBRID FUNCTIONALS) ARE NOT USED FOR ELONGATION"
      # SKPCUT: the same step without the energy of the whole chain.
      sed 's/NCT=1 /NCT=1 SKPCUT=.TRUE. /' chain.inp >skp/chain.inp
      ( cd skp && KORVID_SCRATCH=$work/scr-skp "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) ||
        { echo "the SKPCUT step on the cut chain failed"; bad=1; }
      ! grep -q "TOTAL ENERGY INCLUDING CUT OFF FRAGMENT" skp/step4.out || { echo "SKPCUT: the whole-chain energy printed"; bad=1; }
    fi
    # A deck that keeps a unit already cut off is refused: its atoms would lie on the fragment's.
    if [ $run = c1 ] && [ $step = 5 ]; then
      mkdir -p "$work/scr-dup" dup
      cp "$KORVID_SCRATCH"/chain.F7* "$work/scr-dup/"
      chain $units 3 $((2 * (units - first + 1) - 4)) 1 $((first - 1)) >dup/chain.inp
      ( cd dup && KORVID_SCRATCH=$work/scr-dup "$root/korvid-run" chain.inp 1 >step5.out 2>&1 ) &&
        { echo "a cut-chain deck with a unit cut off before ended with status 0"; bad=1; }
      has dup/step5.out " ATOM    1 OF THIS MOLECULE LIES ON ATOM    3 OF THE CUT-OFF FRAGMENT: THE DECK OF A STEP ON A CUT CHAIN LEAVES OUT THE ATOMS CUT OFF."
    fi
    "$root/korvid-run" chain.inp $np >step$step.out 2>&1
    rc=$?
    out=step$step.out
    if [ $run != n0 ] && [ $step -ge 4 ]; then
      [ $rc -eq 0 ] || { echo "FAIL: $run step $step on the cut chain ended with status $rc"; grep -E "ERROR|NOT AVAIL" $out | head -3; bad=1; }
      if [ $step -le 5 ]; then
        has $out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
        has $out "                  TOTAL CUT-OFF INFORMATION"
        c=$((step - 2))
        has $out "$(printf '%11d%15d%15d%15d' $((2 * c)) $((2 * c)) $((2 * c)) $((6 * c)))"
      fi
      [ $run = c1 ] && [ $step = 4 ] && same "SKPCUT step energy" "$(final skp/step4.out)" "$(final $out)" 1e-10
      [ $run = c1 ] && [ $step = 4 ] && same "DIIS: whole-chain energy" "$(whole diis/step4.out)" "$(whole $out)" 1e-9
      if [ $run = c1 ] && [ $step = 4 ]; then
        # The field acts on the cut-off fragment's density and nuclei too: the whole chain's
        # energy is the NCT=0 step's with the same field, 7.0e-9 below it when written (the
        # fragment's density was frozen without the field; 8.8e-10 when every step has it), and
        # 1.1e-3 above when the fragment's field terms were left out.
        same "applied field: whole-chain energy against the NCT=0 step" "$(whole "$work/ef-c1/step4.out")" \
          "$(final "$work/ef-n0/step4.out")" 2e-8
        awk -v a="$(final "$work/ef-n0/step4.out")" -v b="$(final ../n0/$out)" 'BEGIN { exit !(a != "" && b != "" && (a - b > 1e-4 || b - a > 1e-4)) }' ||
          { echo "applied field: the NCT=0 step's energy did not move"; bad=1; }
        # ONEFLD: the same SCF as with $EFIELD; the whole chain's energy takes the field as minus
        # its dipole about its centre of mass times the field, 8.8e-10 from the $EFIELD form (the
        # chain's density does not hold exactly its electron count on the extended functions);
        # without that term it is 1.1e-3 above.
        same "ONEFLD: step energy against \$EFIELD" "$(final "$work/ff/step4.out")" "$(final "$work/ef-c1/step4.out")" 1e-10
        ffwhole=$(awk '/TOTAL ENERGY FOR CUT OFF FINITE FIELD RUN/ {on = 1} on && /ELONGATION RHF TOTAL ENERGY:/ {print $5; exit}' "$work/ff/step4.out")
        same "ONEFLD: whole-chain energy against \$EFIELD" "$ffwhole" "$(whole "$work/ef-c1/step4.out")" 1e-8
        has "$work/ff/step4.out" " APPLIED FIELD:"
        has "$work/ff/step4.out" "       0.0000000000      0.0000000000      0.0100000000"
        ! grep -q "TOTAL ENERGY INCLUDING CUT OFF FRAGMENT" "$work/ff/step4.out" ||
          { echo "ONEFLD: the field-free block of the whole chain's energy is printed"; bad=1; }
        grep -q "DIRSCF=.TRUE." dir/chain.inp || { echo "the direct step's deck lacks DIRSCF"; bad=1; }
        # The ordinary direct SCF of the current functions alone differs by a few 1e-9 from the
        # stored integrals' (3.1e-9 for the conventional RHF of (H2)6, 2.5e-9 here); the part of
        # the cut-off fragment, the whole chain's energy less the step's, agrees to 4.5e-11 (the
        # direct passes weigh their screening by the density; the step energy is printed to
        # 1e-10).
        same "direct SCF: step energy" "$(final dir/step4.out)" "$(final $out)" 1e-8
        same "direct SCF: whole-chain energy" "$(whole dir/step4.out)" "$(whole $out)" 1e-8
        same "direct SCF: the fragment's part of the whole-chain energy" \
          "$(awk -v a="$(whole dir/step4.out)" -v b="$(final dir/step4.out)" 'BEGIN {printf "%.12f", a - b}')" \
          "$(awk -v a="$(whole $out)" -v b="$(final $out)" 'BEGIN {printf "%.12f", a - b}')" 3e-10
        has dir/step4.out " DIRECT SCF CALCULATION, SCHWRZ= T"
        # Without screening nothing is skipped, and the switch is the one printed; what the
        # screening dropped moves the fragment's part by less than 1e-10.
        grep -q '^ \$INTGRL SCHWRZ=.FALSE.' dns/chain.inp || { echo "the unscreened deck lacks SCHWRZ"; bad=1; }
        has dns/step4.out " DIRECT SCF CALCULATION, SCHWRZ= F"
        awk '/ NON-ZERO INTEGRALS .* SKIPPED BLOCKS$/ {n++; if ($4 != 0) bad = 1} END {exit bad || !n}' dns/step4.out ||
          { echo "direct SCF without screening: blocks skipped"; bad=1; }
        same "direct SCF without screening: whole-chain energy" "$(whole dns/step4.out)" "$(whole dir/step4.out)" 1e-9
        grep -q " NON-ZERO INTEGRALS .* SKIPPED BLOCKS$" dir/step4.out || { echo "direct SCF: no integral count"; bad=1; }
        [ ! -s "$work/scr-dir/chain.F77e" ] && [ ! -s "$work/scr-dir/chain.F78e" ] ||
          { echo "direct SCF: an elongation integral file was written"; bad=1; }
        # The ordinary step keeps the coupling integrals in EGINTA and those among the
        # fragment's shells in EGINTB.
        [ -s "$KORVID_SCRATCH/chain.F77e" ] && [ -s "$KORVID_SCRATCH/chain.F78e" ] ||
          { echo "no EGINTA or EGINTB file after the step on the cut chain"; bad=1; }
      fi
      e=$(whole $out)
      same "$run step $step: whole-chain energy against the NCT=0 step" "$e" "$(final ../n0/$out)" 1e-8
      conv=$(final "$work/conv$units.out")
      awk -v e="$e" -v c="$conv" 'BEGIN { exit !(e != "" && c != "" && e - c <= 1e-5 && c - e <= 1e-8) }' ||
        { echo "$run step $step: whole-chain energy $e against the conventional RHF $conv (above by at most 1e-5)"; bad=1; }
      [ $np = 1 ] || same "$run step $step: whole-chain energy against one process" "$e" "$(whole ../c1/$out)" 1e-9
      # The whole chain's dipole (z, debye) against the NCT=0 step's own (the ordinary property
      # print of the whole molecule): 2e-6 to 6e-6 D apart when written, 6.7e-4 to 1.2e-3 D each.
      same "$run step $step: whole-chain dipole against the NCT=0 step" "$(dipz $out)" "$(dipz0 ../n0/$out)" 2e-5
      for ((p = 1; p < np; p++)); do
        cmp -s "$KORVID_SCRATCH/chain.F74e" "$KORVID_SCRATCH/chain.F74e.$(printf %03d $p)" ||
          { echo "$run step $step: process $p's ELGCUT differs from the master's"; bad=1; }
      done
      if [ $np = 1 ] && [ $step = 4 ]; then
        chain 6 3 8 0 >off/chain.inp
        ( cd off && KORVID_SCRATCH=$work/scr-off "$root/korvid-run" chain.inp 1 >step4.out 2>&1 ) &&
          { echo "NCT=0 step 4 on cut files ended with status 0"; bad=1; }
        has off/step4.out " THE PREVIOUS ELONGATION STEP CUT A FRAGMENT OFF THE BASIS: THIS STEP NEEDS NCT>0 IN \$ELG."
        ! grep -q "FINAL RHF ENERGY" off/step4.out || { echo "NCT=0 step 4 on cut files reports an energy"; bad=1; }
      fi
      continue
    fi
    [ $run = n0 ] && [ $step = 3 ] && for f in F71e F75e; do cp "$KORVID_SCRATCH/chain.$f" "$work/uncut3.$f"; done
    has $out "PREPARING FOR AO-CUT,NCUTX=   0"
    if [ $step = 1 ]; then
      ! grep -q "^FCUT" $out || { echo "$run step 1: a weight printed for a single unit"; bad=1; }
    else
      w=$(fcut $out)
      [ -n "$w" ] || { echo "$run step $step: no weight printed"; bad=1; }
      if [ $run = n0 ] && [ $step -le 3 ] && [ -n "$w" ]; then
        f=$KORVID_SCRATCH/chain
        python3 "$root/tests/decks/elg_ao_cut_weight.py" $f.F71e $f.F75e 5 "$w" ||
          { echo "$run step $step: the printed weight is not the recomputed one"; bad=1; }
      fi
      lim=$([ $step = 2 ] && echo "w >= 1e-5" || echo "w < 1e-5 && w > 0")
      awk -v w="$w" "BEGIN { exit !($lim) }" || { echo "$run step $step: weight $w, expected $lim"; bad=1; }
    fi
    [ $rc -eq 0 ] || { echo "FAIL: $run step $step ended with status $rc"; grep -E "ERROR|NOT AVAIL" $out | head -3; bad=1; }
    if [ $run != n0 ] && [ $step = 3 ]; then
      has $out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
      has $out "        INFORMATION ABOUT CURRENTLY CUT-OFF FRAGMENT"
      has $out "          2              2              2              6"
      python3 "$root/tests/decks/elg_ao_cut_files.py" "$KORVID_SCRATCH/chain" "$work/uncut3" chain.inp $([ $np = 1 ] && echo 1e-12 || echo 1e-10) ||
        { echo "$run step 3: the files of the cut differ from the uncut ones"; bad=1; }
      for ((p = 1; p < np; p++)); do
        cmp -s "$KORVID_SCRATCH/chain.F74e" "$KORVID_SCRATCH/chain.F74e.$(printf %03d $p)" ||
          { echo "$run step 3: process $p's ELGCUT differs from the master's"; bad=1; }
      done
    elif [ $step != 1 ]; then
      has $out " NO AO-CUT FOR NEXT ELONGATION STEP"
    fi
    [ $run = n0 ] && continue
    tol=1e-10
    [ $run = c4 ] && tol=1e-9
    same "$run step $step energy against NCT=0" "$(final $out)" "$(final ../n0/$out)" $tol
    [ $step = 1 ] || [ "$(fcut $out)" = "$(fcut ../n0/$out)" ] ||
      { echo "$run step $step: weight $(fcut $out) where NCT=0 printed $(fcut ../n0/$out)"; bad=1; }
  done
done
# Polyethylene H-(C2H4)n-H at STO-3G grown from 4 units (NATM=7, NTMLB=1: the terminal H's
# orbitals leave region B every step), NCT=0 and NCT=1: the weight on the first H and unit falls
# to 5.05e-6 in the 7-unit step, which cuts those 7 atoms (15 functions, 9 shells, 16 electrons of
# their 17 protons, 27 Gaussians). The energies are the NCT=0 ones to 1e-10, and the cut files
# follow from the uncut ones with the terminal rows in play. The 8-unit step, on the cut chain
# (its deck without the 7 atoms, ICHARG=-1), cuts the next C2H4 (13 atoms, 32 electrons in all),
# and the 9-unit step runs after that second cut: the whole chain's energy of both is the NCT=0
# step's to 4e-8 (2.9e-8 and 2.8e-8 below when written; the frozen fragment density's own error,
# which stays there: 2.5e-8 and 2.0e-8 below in the 10- and 11-unit steps). Faults this shows:
# with the frozen orbitals normalised over the current functions after the first cut, the 9-unit
# step counted 0.017 electrons too many and lay 7.6e-3 Eh below; with the localised orbitals of
# region B made orthonormal there, 1.4e-6 above; with region B made orthogonal to the frozen
# orbitals over the current functions, 4e-8 electrons short and 6.0e-8 above (1.5e-7 and 2.4e-7
# in the 10- and 11-unit steps).
gen=$root/tests/decks/elg_polyethylene.py
for nct in 0 1; do
  export KORVID_SCRATCH=$work/scr-pe$nct
  mkdir -p "$KORVID_SCRATCH" "$work/pe$nct"
  cd "$work/pe$nct" || exit 2
  for n in 4 5 6 7 8 9; do
    mode=3
    [ $n = 4 ] && mode=2
    # The atoms and electrons cut off before this step.
    cuta=0 cute=0
    [ $nct = 1 ] && [ $n = 8 ] && cuta=7 cute=16
    [ $nct = 1 ] && [ $n = 9 ] && cuta=13 cute=32
    deck_once python3 "$gen" $n $mode $((7 + 6 * (n - 4) - cuta)) STO | sed "s/NTMLB=1/NTMLB=1 NCT=$nct/" |
      awk -v na=$cuta -v ne=$cute '
        /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
        atoms && /^ \$END/ { atoms = 0 }
        atoms && ++k <= na { p += $2; next }
        /^C1$/ { atoms = 1 }
        { lines[++nl] = $0 }
        END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }' >chain.inp
    "$root/korvid-run" chain.inp 1 >pe$n.out 2>&1 || { echo "FAIL: polyethylene NCT=$nct, $n units"; bad=1; }
    [ $nct = 0 ] && [ $n = 7 ] && for f in F71e F75e; do cp "$KORVID_SCRATCH/chain.$f" "$work/pe-uncut7.$f"; done
    if [ $nct = 1 ] && [ $n -ge 8 ]; then
      same "polyethylene $n units on the cut chain: whole-chain energy against NCT=0" "$(whole pe$n.out)" "$(final ../pe0/pe$n.out)" 4e-8
    elif [ $nct = 1 ]; then
      same "polyethylene $n units, NCT=1 against NCT=0" "$(final pe$n.out)" "$(final ../pe0/pe$n.out)" 1e-10
    fi
    if [ $nct = 1 ] && [ $n = 7 ]; then
      python3 "$root/tests/decks/elg_ao_cut_files.py" "$work/scr-pe1/chain" "$work/pe-uncut7" chain.inp ||
        { echo "polyethylene: the files of the cut differ from the uncut ones"; bad=1; }
    fi
  done
done
cd "$work/pe1" || exit 2
for n in 5 6; do has pe$n.out " NO AO-CUT FOR NEXT ELONGATION STEP"; done
has pe7.out " AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP"
has pe7.out "          7              9             16             27"
has pe8.out "                  TOTAL CUT-OFF INFORMATION"
has pe8.out "         13             17             32             51"
grep -q "^ \$CONTRL.* ICHARG=-1 " chain.inp || { echo "polyethylene 9 units: the cut-chain deck lacks ICHARG=-1"; bad=1; }
exit $bad
