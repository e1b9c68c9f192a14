#!/usr/bin/env bash
# elg_open_mofrz.sh ROOT BUILD: $MOFRZ FRZ=.TRUE. in later open-shell elongation steps (UHF and
# ROHF). The chain is the H(H2)n doublet of elg_uhf_chain.sh: an H atom 5.0 bohr before H2 units
# (bond 1.4 bohr, units 5.0 bohr apart, bohr input), STO-3G, the radical in region A (NASPIN=1),
# grown from H(H2)3 (NATM=3) by two steps. Each later step with FRZ reads its $VEC from the
# conventional run of the same molecule (GUESS=MOREAD, as $MOFRZ asks).
# - A later step starts from its own orbitals, not from $VEC's, so the first columns IFRZ would
#   hold are region A's frozen ones and then region B's. The switch makes the new orbitals follow
#   the old ones by overlap and holds none: FRZ naming a region-A orbital (IFRZ(1)=1), FRZ naming
#   orbitals beyond region A (1 to 4), the latter with SOSCF, and FRZ with RSTRCT give the energies
#   of the RSTRCT steps, which are those of the DIIS steps, to 1e-9 (UHF step 2 lies 2.9e-4 Eh
#   higher, ROHF 2.9e-4 too, when the conventional frozen-orbital Fock matrix holds orbitals 1 to 3,
#   0.15 and 0.41 Eh with 1 to 4). The FRZ chains grow on the files of their own FRZ steps. Step 3
#   takes second-order steps (step 2, of 9 functions, runs without convergers, as any SCF that small).
# - The DIIS steps lie above the conventional UHF and ROHF by at most 1e-5 and below them by no more
#   than 1e-8 (measured +1.0e-6, +2.0e-6). The UHF FRZ chain on 4 processes gives one process's
#   energies (1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-open-mofrz
bad=0
final() { awk '/FINAL (UHF|ROHF) ENERGY IS/ {e = $5} END {print e}' "$1"; }
. "$root/tests/decks/lib/within.sh"
# h2 UNITS NELONG NATM SCFTYP [SCF-EXTRA] [IFRZ VEC-FILE]: H(H2)UNITS; with IFRZ the $GUESS,
# $MOFRZ and $VEC groups.
h2() {
  local k
  printf ' $CONTRL SCFTYP=%s MULT=2 RUNTYP=ENERGY MAXIT=200 UNITS=BOHR $END\n' "$4"
  printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF CONV=1.0E-10 %s$END\n' "${5:-}"
  if [ -n "${6:-}" ]; then
    printf ' $GUESS GUESS=MOREAD NORB=%s $END\n $MOFRZ FRZ=.TRUE. IFRZ(1)=%s $END\n' $((2 * $1 + 1)) "$6"
    awk '/^ \$VEC/ { on = 1 } on { print } on && /^ \$END/ { exit }' "$7"
  fi
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=1 $END\n' "$2" "$3"
  printf ' $DATA\nCHAIN\nC1\nH 1.0 0.0 0.0 -5.0\n'
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
run() {  # run DIR NPROC DECK-FILE: korvid on the deck in DIR with DIR's scratch directory
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" "$3" "$2" >"${3%.inp}.out" 2>&1 )
}
# The conventional runs of the step molecules, whose punch files hold the $VEC groups.
for t in UHF ROHF; do
  mkdir -p conv$t
  for s in 1 2 3; do
    h2 $((s + 2)) 0 0 $t "$([ $t = ROHF ] && echo 'DIIS=.T. ')" >conv$t/c$s.inp
    ( cd conv$t && env -u KORVID_SCRATCH "$root/korvid-run" c$s.inp 1 >c$s.out 2>&1 ) || { echo "FAIL: conventional $t $s"; bad=1; }
  done
done
# chain DIR NPROC SCFTYP SCF-EXTRA [IFRZ]: three steps, the later ones with IFRZ when given.
chain() {
  local d=$1 s mode natm
  mkdir -p $d/scr
  for s in 1 2 3; do
    mode=3 natm=$((2 * s + 1))
    [ $s = 1 ] && mode=2
    if [ $s -gt 1 ] && [ -n "${5:-}" ]; then
      h2 $((s + 2)) $mode $natm $3 "$4" "$5" conv$3/c$s.dat
    else
      h2 $((s + 2)) $mode $natm $3 "$4"
    fi >$d/chain.inp
    run $d $2 chain.inp || { echo "FAIL: $d step $s ended with status $?"; tail -3 $d/chain.out; return 1; }
    mv $d/chain.out $d/step$s.out
  done
}
for t in UHF ROHF; do
  di=""
  [ $t = ROHF ] && di="DIIS=.T. "
  chain diis$t 1 $t "$di" &
  chain rst$t 1 $t "${di}RSTRCT=.T. " &
  chain frz$t 1 $t "$di" 1 &
  chain frzb$t 1 $t "$di" 1,2,3,4 &
  wait
  chain frzso$t 1 $t "SOSCF=.T. DIIS=.F. " 1,2,3,4 &
  chain frzr$t 1 $t "${di}RSTRCT=.T. " 1,2,3,4 &
  [ $t = UHF ] && chain frz4$t 4 $t "$di" 1,2,3,4 &
  wait
  for s in 2 3; do
    r=$(final rst$t/step$s.out)
    within "$t H(H2)$((s + 2)) step $s, DIIS against the conventional run" "$(final diis$t/step$s.out)" "$(final conv$t/c$s.out)" 1e-8 1e-5
    within "$t H(H2)$((s + 2)) step $s, RSTRCT against DIIS" "$r" "$(final diis$t/step$s.out)" 1e-9 1e-9
    for v in frz frzb frzso frzr; do
      within "$t H(H2)$((s + 2)) step $s, $v against RSTRCT" "$(final $v$t/step$s.out)" "$r" 1e-9 1e-9
      grep -q "MO FREEZING IN EFFECT" $v$t/step$s.out || { echo "$v$t step $s: the frozen-orbital input is not in effect"; bad=1; }
    done
    [ $s = 2 ] || grep -q "START SECOND ORDER SCF" frzso$t/step$s.out || { echo "frzso$t step $s: no second-order steps"; bad=1; }
    [ $t = UHF ] && within "$t H(H2)$((s + 2)) step $s, FRZ on 4 processes against one" "$(final frz4$t/step$s.out)" "$(final frzb$t/step$s.out)" 1e-9 1e-9
  done
done
exit $bad
