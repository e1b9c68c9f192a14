#!/usr/bin/env bash
# vb_lmo_starts.sh ROOT BUILD: start orbitals reshaped by $LMOTRAN and $LOCVBO.
# $LMOTRAN: two H2 40 bohr apart (R = 1.4 and 2.0), STO-3G, VB(2) beside an HF core: by default
# the stretched bond is the VB group (psi4 1.3.2 CASSCF, 1 docc + 2 active, -2.205210626079698,
# vb_psi4.py); swapping LMOs 1 and 2 puts the R = 1.4 bond into the VB group instead: psi4 1.3.2
# CASSCF with the R = 2.0 molecule's orbital doubly occupied and the R = 1.4 molecule's two active
# (start orbitals reordered), -2.1864468379496924 (vb_psi4.py, 2e-9). An LMO number beyond the
# LMOs stops with LMOTRN01.
# $LOCVBO: H2 6-31G CIONLY on the split bond LMO with distortion 0.5 (each half has a tail on the
# other atom); restricting each half to its own atom gives the orbitals of distortion 1 (the same
# coefficients up to their norm), so the energy of the distortion-1 run to 1e-10, away from the
# unrestricted one. An atom number out of range stops with LOCVBO02.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vblmostarts
fail=0
bad() { echo "FAIL: $*"; fail=1; }
run() { "$root/korvid-run" "$1.inp" >"$1.out" 2>&1; rc=$?; }
energy() { grep "TOTAL ENERGY =" "$1.out" | tail -1 | awk '{print $NF}'; }
near() { python3 -c "import sys; sys.exit(0 if abs(float('$1') - float('$2')) <= $3 else 1)" 2>/dev/null; }
stopped() {
  [ "$rc" -ne 0 ] || bad "$1 ended with status 0"
  grep -q "PROGRAM STOPPED AT $2" "$1.out" || bad "$1 did not stop at $2"
}
# h2h2 NAME KEYWORD-LINES...
h2h2() {
  local name=$1; shift
  sed '/^\$LMOGROUP$/,+1d' "$root/tests/decks/vb_h2h2_core.inp" >"$name.inp"
  for l in "$@"; do printf '%s\n' "$l"; done >keys.txt
  sed -i '/beside an HF core$/r keys.txt' "$name.inp"
}
h2h2 default
run default
near "$(energy default)" -2.205210626079698 5e-9 || bad "default grouping $(energy default), psi4 -2.205210626079698"
h2h2 swap '$LMOTRAN' 2 '1 2' 1 2 1.0 1 1 1.0
run swap
[ $rc -eq 0 ] || bad "swap run status $rc"
near "$(energy swap)" -2.1864468379496924 5e-9 || bad "\$LMOTRAN swap $(energy swap), psi4 -2.1864468379496924"
# The echo of the new orbitals' reads and their coefficients (10F8.5 rows, one per function).
grep -qx " 0.00000 0.54893" swap.out || bad "\$LMOTRAN coefficient rows not printed"
h2h2 range '$LMOTRAN' 1 1 1 3 1.0
run range
stopped range LMOTRN01

# $LOCVBO.
h2() {
  sed "s|^#! VB(2)/STO-3G CIONLY|#! VB(2)/6-31G CIONLY|; s|GBASIS=STO NGAUSS=3|GBASIS=N31 NGAUSS=6|" \
    "$root/tests/decks/vb_h2_heitler_london.inp" >"$1.inp"
  local name=$1; shift
  for l in "$@"; do printf '%s\n' "$l"; done >keys.txt
  sed -i '/^H2 covalent structure on the split bond LMO$/r keys.txt' "$name.inp"
}
h2 delta1
h2 half '$LMODISTORTION' 0.5
h2 kept '$LMODISTORTION' 0.5 '$LOCVBO' 2 '1 1 1' '2 1 2'
h2 atom '$LOCVBO' 1 '1 1 3'
for j in delta1 half kept; do
  run $j
  [ $rc -eq 0 ] || bad "$j run status $rc"
done
near "$(energy kept)" "$(energy delta1)" 1e-10 || bad "\$LOCVBO on distortion 0.5: $(energy kept), distortion 1: $(energy delta1)"
near "$(energy half)" "$(energy delta1)" 1e-6 && bad "distortion 0.5 alone already gives the distortion-1 energy"
run atom
stopped atom LOCVBO02
echo "energies: default $(energy default), swapped $(energy swap); distortion 1 $(energy delta1), 0.5 $(energy half), 0.5 with \$LOCVBO $(energy kept)"
[ $fail -eq 0 ] && echo "\$LMOTRAN and \$LOCVBO starts: ok"
exit $fail
