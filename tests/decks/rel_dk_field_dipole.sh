#!/usr/bin/env bash
# rel_dk_field_dipole.sh ROOT BUILD: water with the Douglas-Kroll Hamiltonian (built in the
# uncontracted basis) in an applied field. The run must end normally (the field's term once went
# into the one-electron record at the contracted length, which that record, first written over
# the uncontracted basis, refused), and the energy must follow the field as the SCF's own dipole
# says: (E(+f) - E(-f)) / 2f = -mu at zero field, for each axis, to 2e-6 au (f = 1e-4; the
# F20.10 energies limit the difference to about 5e-7, the F9.6 debye dipole to 4e-7; 2.541766
# debye to the au, as the moments are printed). A field added at the wrong length or
# over the uncontracted matrix misses it by far more.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch rel-dk-field
deck() {
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR RELWFN=DK ICUT=12 $END\n'
  printf ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-11 $END\n'
  [ -n "$1" ] && printf ' $EFIELD EVEC(1)=%s $END\n' "$1"
  printf ' $DATA\nWATER, DOUGLAS-KROLL\nC1\n'
  printf 'O 8.0  0.0    0.0     0.0\nH 1.0  1.809  0.0     0.0\nH 1.0 -0.453  1.7514  0.3\n $END\n'
}
f=0.0001
deck "" >zero.inp
deck "$f,0.0,0.0" >xp.inp
deck "-$f,0.0,0.0" >xm.inp
deck "0.0,$f,0.0" >yp.inp
deck "0.0,-$f,0.0" >ym.inp
deck "0.0,0.0,$f" >zp.inp
deck "0.0,0.0,-$f" >zm.inp
fail=0
for d in zero xp xm yp ym zp zm; do
  deck_run $d 1 "NOT AVAILABLE YET" "ERROR|NOT AVAILABLE|LENGTH" "did not run"
done
[ $fail -eq 0 ] || exit 1
energy() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1.out"; }
# The dipole (debye) on the line after its heading.
read -r mx my mz _ < <(awk '/DX +DY +DZ/ {getline; print; exit}' zero.out)
bad=0
check() {
  local axis=$1 mu=$2 ep=$3 em=$4
  [ -n "$mu" ] && [ -n "$ep" ] && [ -n "$em" ] || { echo "$axis: missing ('$mu' '$ep' '$em')"; bad=1; return; }
  awk -v m="$mu" -v p="$ep" -v q="$em" -v f="$f" -v a="$axis" 'BEGIN {
    d = (p - q) / (2 * f); mu = m / 2.541766; e = d + mu; if (e < 0) e = -e
    if (e > 2e-6) { printf "%s: dE/dF %.8f but -mu %.8f\n", a, d, -mu; exit 1 } }' || bad=1
}
check x "$mx" "$(energy xp)" "$(energy xm)"
check y "$my" "$(energy yp)" "$(energy ym)"
check z "$mz" "$(energy zp)" "$(energy zm)"
exit $bad
