#!/usr/bin/env bash
# efp_mcscf.sh ROOT BUILD: a CASSCF(2,2) water (RHF/6-31G orbitals of efp_charges.inp's water as
# the guess, bohr) beside a fragment of fixed multipoles:
#  - a unit charge 6 bohr away (a single monopole, no screening): the energy equals that of the
#    CASSCF with the charge as a nucleus without basis functions (ICHARG=1), 1e-9; the fragment's
#    potential enters through the multipole integrals and the nuclear energy, the nucleus's through
#    the nuclear attraction and repulsion.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpmcscf
fail=0

# deck NAME SCFTYP GHOST FRAGMENT-FILE [VEC-FILE]
deck() {
  {
    if [ "$3" = ghost ]; then echo " \$CONTRL SCFTYP=$2 RUNTYP=ENERGY UNITS=BOHR ICHARG=1 \$END"
    else echo " \$CONTRL SCFTYP=$2 RUNTYP=ENERGY UNITS=BOHR \$END"; fi
    echo " \$SCF NCONV=10 \$END"
    if [ "$2" = MCSCF ]; then
      echo " \$DET NCORE=4 NACT=2 NELS=2 \$END"
      echo " \$MCSCF FULLNR=.TRUE. \$END"
      echo " \$GUESS GUESS=MOREAD NORB=13 \$END"
      sed -n '/\$VEC/,/\$END/p' "$5"
    fi
    sed -n '/\$DATA/,/\$END/p' "$root/tests/decks/efp_charges.inp" | sed '$d'
    [ "$3" = ghost ] && printf 'X 1.0 0.4 0.3 6.0\n\n'
    echo " \$END"
    [ -n "$4" ] && cat "$4"
  } >"$1.inp"
}
cat >ion.frag <<'END'
 $EFRAG
COORD=CART
FRAGNAME=ION
 A1 0.4 0.3 6.0
 A2 1.4 0.3 6.0
 A3 0.4 1.3 6.0
 $END
 $ION
ONE CHARGE
COORDINATES
 A1 0.4 0.3 6.0 1.0 1.0
 A2 1.4 0.3 6.0 0.0 0.0
 A3 0.4 1.3 6.0 0.0 0.0
STOP
MONOPOLES
 A1 0.0 1.0
STOP
 $END
END
deck guess RHF efp ion.frag
run() { deck_run "$1" 1 "NOT CONVERGED\|NaN\|\*\*\* ERROR" "ERROR|NOT AVAILABLE|NOT CONVERGED|STOP" "did not run to convergence"; }
runs guess
deck ion_cas MCSCF efp ion.frag guess.dat
deck ion_cas_ghost MCSCF ghost "" guess.dat
runs ion_cas ion_cas_ghost

python3 - <<'PY' || fail=1
import re, sys
def e(name, what):
    v = re.findall(r"FINAL %s ENERGY IS\s+(-?\d+\.\d+)" % what, open(name + ".out").read())
    if not v:
        print("FAIL: %s: no final energy" % name); sys.exit(1)
    return float(v[-1])
bad = 0
a, b = e("ion_cas", "MCSCF"), e("ion_cas_ghost", "MCSCF")
if abs(a - b) > 1e-9:
    print("FAIL: ion_cas %.10f against the charge as a nucleus %.10f" % (a, b)); bad = 1
sys.exit(bad)
PY
[ $fail = 0 ] && echo "efp_mcscf: all checks passed"
exit $fail
