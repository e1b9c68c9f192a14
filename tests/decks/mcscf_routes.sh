#!/usr/bin/env bash
# mcscf_routes.sh ROOT BUILD: the water CAS(4,4) of mcscf_water_cas44 through the other routes of
# the CAS integral transformation, and from the orbitals it punches.
#   MPTRAN=1 (three steps in passes), MPTRAN=2 (two steps), DIRTRF=.TRUE. (AO integrals computed
#   directly) and four processes reach the energy of the default single-pass run within 1.5e-10
#   (the printed tenth decimal).
#   The punched natural orbitals and the canonical orbitals, each read back with GUESS=MOREAD,
#   give the same energy (1e-9) in at most 3 iterations.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-mcroutes.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
base=$decks/mcscf_water_cas44.inp
rc=0
run() {  # run NAME NPROC: NAME.inp -> NAME.out, NAME.dat
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "$1: the run failed"; tail -20 "$1.out"; rc=1; }
}
with_card() {  # with_card NAME CARD: the base deck with CARD after its $CONTRL
  { head -1 "$base"; echo " $2"; sed -n '2,$p' "$base"; } >"$1.inp"
}
cp "$base" base.inp
run base 1
with_card mptran1 '$TRANS MPTRAN=1 $END'
with_card mptran2 '$TRANS MPTRAN=2 $END'
with_card dirtrf '$TRANS DIRTRF=.TRUE. $END'
for n in mptran1 mptran2 dirtrf; do run $n 1; done
cp "$base" np4.inp
run np4 4
[ $rc = 0 ] || exit 1
# The orbitals punched by the base run, each group in place of the deck's $VEC.
for kind in natural canonical; do
  # The natural-orbital group holds the occupied orbitals only: the guess completes the rest.
  case $kind in
    natural) head='--- NATURAL ORBITALS OF MCSCF ---' norb=7 ;;
    canonical) head='--- OPTIMIZED MCSCF MO-S ---' norb=19 ;;
  esac
  { sed "/^ \$VEC/,\$d; s/NORB=19/NORB=$norb/" "$base"
    awk -v h="$head" 'index($0, h) == 1 { on = 1 } on && /^ \$VEC/ { copy = 1 } copy { print } copy && /^ \$END/ { exit }' base.dat
  } >"$kind.inp"
  run $kind 1
done
[ $rc = 0 ] || exit 1
python3 - <<'PY' || rc=1
import re
def final(name):
    for line in open(name + '.out'):
        m = re.match(r' FINAL MCSCF ENERGY IS\s+(\S+) AFTER\s+(\d+) ITERATIONS', line)
        if m:
            return float(m.group(1)), int(m.group(2))
    raise SystemExit(name + ': no final energy')
e0, _ = final('base')
bad = []
if abs(e0 - -76.026925647266) > 1e-8:
    bad.append('base energy %.10f is not psi4\'s -76.026925647266' % e0)
for n in ('mptran1', 'mptran2', 'dirtrf', 'np4'):
    e, _ = final(n)
    if abs(e - e0) > 1.5e-10:
        bad.append('%s: %.10f differs from %.10f' % (n, e, e0))
routes = {'mptran1': 'THREE STEPS', 'mptran2': 'TWO STEPS', 'dirtrf': 'THREE STEPS'}
for n, r in routes.items():
    if ('CHOOSING %s TRANSFORMATION' % r) not in open(n + '.out').read():
        bad.append('%s did not take the %s route' % (n, r))
if 'DIRTRF =       T' not in open('dirtrf.out').read():
    bad.append('dirtrf: the direct transformation was not switched on')
for n in ('natural', 'canonical'):
    e, it = final(n)
    if abs(e - e0) > 1e-9:
        bad.append('%s orbitals read back: %.10f differs from %.10f' % (n, e, e0))
    if it > 3:
        bad.append('%s orbitals read back took %d iterations' % (n, it))
for b in bad:
    print(b)
raise SystemExit(1 if bad else 0)
PY
exit $rc
