#!/usr/bin/env bash
# elg_gridfree_chain.sh ROOT BUILD: grid-free Kohn-Sham elongation chains (METHOD=GRIDFREE). H2
# units along z (bond 1.4 bohr) 8.0 bohr apart, bohr input, 6-31G, CONV=1e-7 (the grid-free
# gradient-corrected SCF with an auxiliary basis converges no further). R-BLYP grown from (H2)3
# (NATM=2), U-B3LYP from H(H2)3 with an H atom 8.0 bohr before the units (MULT=2, NASPIN=1, the
# radical in region A), each by two steps; beside each step the conventional run of the same chain.
# - Step 1 is the conventional run (1e-9).
# - A later step's energy is the grid-free energy of its own orbitals: a conventional run started
#   from the orbitals the step punched (GUESS=MOREAD, MAXIT=1) gives it in its first iteration, to
#   1e-8 with the default AUX3 basis (measured +1.4e-9, -2.2e-9) and to 1e-9 without one
#   (AUXFUN=NONE, 1e-10). U-B3LYP with AUX3 to 1e-7 (measured -3.3e-9, -2.3e-8): its grid-free
#   energy holds to about 1e-7 only, its last iterations move it by up to 1e-7 at density changes
#   of 4e-8, in the conventional run too. The guess keeps the punched coefficients (TOLZ=0,
#   TOLE=0): the default cleaning left the vacant orbitals non-orthogonal to the occupied ones by
#   2e-6, and the grid-free term takes the orbitals for its orthonormal basis (2.3e-8 off in step 2).
# - Each later step lies within 1e-5 of the converged conventional run, either side: with AUX3 the
#   steps come out below it (R-BLYP -2.8e-7, -9.2e-7; U-B3LYP -3.6e-8, -6.5e-8), since the
#   conventional run does not end at the minimum of its own energy expression (a first iteration
#   on its own orbitals gives its energy, one on the step's a lower one). Without the auxiliary
#   basis the R-BLYP steps are not below the conventional run by more than 1e-8 (measured +6.3e-9,
#   +1.25e-8).
# - The gradient of a later step is the conventional grid-free gradient where the step's energy is
#   the conventional one: without the auxiliary basis, R-BLYP step 2 on the new unit's atoms to
#   1e-7 (measured 2.9e-8, 3.2e-8). (That gradient is the grid-free one's approximation: without an
#   auxiliary basis it misses much of the exchange-correlation term, and with AUX3 the energy of
#   this chain is not smooth in the atoms' positions, so neither is held to differences here.)
# - Grown on 4 processes, the R-BLYP chain without the auxiliary basis gives one process's energies
#   to 1e-9 in steps 1 and 2 (measured 0.0); with AUX3 step 2 to 2e-8: the 4-process AUX3 energies
#   scatter from one run to the next (ten runs of step 2: -3.8e-9 .. +2.4e-9 from one process's).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-gridfree-chain
bad=0
final() { awk '/FINAL (R|U)-[A-Z0-9]+ ENERGY IS/ {e = $5} END {print e}' "$1"; }
# The energy of the first iteration (the run stops unconverged after it).
first() { awk '/ITER EX/ {on = 1} on && $1 == 1 && NF >= 6 {print $(NF - 3); exit}' "$1"; }
. "$root/tests/decks/lib/within.sh"
# chain UNITS NELONG NATM SCFTYP DFTTYP RADICAL AUXFUN [VEC-FILE NORB]: with VEC-FILE a
# conventional first iteration on that file's orbitals.
chain() {
  local mult="" k
  [ "$6" = 1 ] && mult=" MULT=2"
  printf ' $CONTRL SCFTYP=%s DFTTYP=%s%s RUNTYP=%s UNITS=BOHR%s $END\n' "$4" "$5" "$mult" "${RUNTYP:-ENERGY}" \
    "$([ -n "${8:-}" ] && echo ' MAXIT=1')"
  printf ' $SYSTEM MWORDS=20 $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-7 $END\n'
  printf ' $DFT METHOD=GRIDFREE%s $END\n' "$([ "$7" = NONE ] && echo ' AUXFUN=NONE')"
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=%s $END\n' "$2" "$3" "$6"
  if [ -n "${8:-}" ]; then
    printf ' $GUESS GUESS=MOREAD NORB=%s TOLZ=0.0 TOLE=0.0 $END\n' "$9"
    awk '/^ \$VEC/ { on = 1 } on { print } on && /^ \$END/ { exit }' "$8"
  fi
  printf ' $DATA\nCHAIN\nC1\n'
  [ "$6" = 1 ] && printf 'H 1.0 0.0 0.0 -8.0\n'
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((8 * k)) $((8 * k + 1)); done
  printf ' $END\n'
}
solo() {  # solo DIR NAME ARGS...: DIR/NAME.inp from chain ARGS, on one process, no scratch kept
  local d=$1 n=$2
  shift 2
  chain "$@" >"$d/$n.inp"
  ( cd "$d" && env -u KORVID_SCRATCH "$root/korvid-run" "$n.inp" 1 >"$n.out" 2>&1 )
}
# grow DIR NPROC SCFTYP DFTTYP RADICAL AUXFUN: steps 1 to 3 (DIR/stepK.out, the punch DIR/stepK.dat);
# on one process also the conventional runs (DIR/conv/convK.out) and, for the later steps, the
# first iterations on the steps' orbitals (DIR/conv/firstK.out, which end unconverged).
grow() {
  local d=$1 np=$2 scf=$3 dft=$4 rad=$5 aux=$6 s units mode
  mkdir -p "$d/scr" "$d/conv"
  for s in 1 2 3; do
    units=$((s + 2)) mode=3
    [ $s = 1 ] && mode=2
    chain $units $mode $((2 * s + rad)) $scf $dft $rad $aux >"$d/chain.inp"
    ( cd "$d" && KORVID_SCRATCH=$work/$d/scr "$root/korvid-run" chain.inp "$np" >step$s.out 2>&1 &&
      mv chain.dat step$s.dat ) || { echo "FAIL: $d step $s ended with an error"; bad=1; return; }
    [ "$np" = 1 ] || continue
    solo "$d/conv" conv$s $units 0 0 $scf $dft $rad $aux || { echo "FAIL: conventional $d $s"; bad=1; }
    [ $s = 1 ] || solo "$d/conv" first$s $units 0 0 $scf $dft $rad $aux "$work/$d/step$s.dat" \
      $((4 * units + 2 * rad))
  done
}
# The gradient of step 2 of the chain without the auxiliary basis, and the conventional one.
gradient() {
  local RUNTYP=GRADIENT
  mkdir -p grad/scr
  RUNTYP=ENERGY chain 3 2 2 RHF BLYP 0 NONE >grad/chain.inp
  ( cd grad && KORVID_SCRATCH=$work/grad/scr "$root/korvid-run" chain.inp 1 >step1.out 2>&1 ) || bad=1
  chain 4 3 4 RHF BLYP 0 NONE >grad/chain.inp
  ( cd grad && KORVID_SCRATCH=$work/grad/scr "$root/korvid-run" chain.inp 1 >step2.out 2>&1 ) || bad=1
  solo grad conv 4 0 0 RHF BLYP 0 NONE || bad=1
  [ $bad = 0 ] || echo "FAIL: the gradient chain ended with an error"
}
cd "$work" || exit 2
pids=()
beside() { ( bad=0; "$@"; exit $bad ) & pids+=($!); }
beside grow blyp 1 RHF BLYP 0 AUX3
beside grow b3lyp 1 UHF B3LYP 1 AUX3
beside grow none 1 RHF BLYP 0 NONE
beside grow blyp4 4 RHF BLYP 0 AUX3
beside grow none4 4 RHF BLYP 0 NONE
beside gradient
for p in "${pids[@]}"; do wait "$p" || bad=1; done

declare -A name=([blyp]="R-BLYP" [b3lyp]="U-B3LYP" [none]="R-BLYP AUXFUN=NONE") tol=([blyp]=1e-8 [b3lyp]=1e-7 [none]=1e-9)
for c in blyp b3lyp none; do
  within "${name[$c]} step 1" "$(final $c/step1.out)" "$(final $c/conv/conv1.out)" 1e-9 1e-9
  for s in 2 3; do
    within "${name[$c]} step $s against the first iteration on its orbitals" "$(final $c/step$s.out)" \
      "$(first $c/conv/first$s.out)" "${tol[$c]}" "${tol[$c]}"
    below=1e-5
    [ $c = none ] && below=1e-8
    within "${name[$c]} step $s against the conventional run" "$(final $c/step$s.out)" \
      "$(final $c/conv/conv$s.out)" $below 1e-5
  done
done
for s in 1 2; do
  within "R-BLYP AUXFUN=NONE step $s, 4 processes against 1" "$(final none4/step$s.out)" "$(final none/step$s.out)" 1e-9 1e-9
done
within "R-BLYP step 2, 4 processes against 1" "$(final blyp4/step2.out)" "$(final blyp/step2.out)" 2e-8 2e-8
gz() { awk -v a=$2 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" {print $5; exit}' "$1"; }
for a in 7 8; do
  within "R-BLYP AUXFUN=NONE step 2 gradient of atom $a against the conventional one" "$(gz grad/step2.out $a)" \
    "$(gz grad/conv.out $a)" 1e-7 1e-7
done
exit $bad
