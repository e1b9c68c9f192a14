#!/usr/bin/env bash
# tdgrad_opt.sh ROOT BUILD: the end of the TDHF S1 geometry search of formaldehyde
# (tdgrad_h2co_opt) is a stationary point of the state: a fresh single-point gradient run at the
# final geometry (its symmetry-unique atoms as the search prints them, in angstrom) gives the
# search's final energy (punched E=) within 1e-9 hartree and a largest gradient component below the
# deck's OPTTOL.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch tdgopt
"$root/korvid-run" "$decks/tdgrad_h2co_opt.inp" 1 >opt.out 2>&1 || { echo "the search failed"; tail -20 opt.out; exit 1; }
python3 - "$decks/tdgrad_h2co_opt.inp" opt.out <<'PY' >single.inp || exit 1
import sys
deck, out = open(sys.argv[1]).read().split('\n'), open(sys.argv[2]).read().split('\n')
k = max(i for i, l in enumerate(out) if 'EQUILIBRIUM GEOMETRY LOCATED' in l)
atoms = []
for l in out[k + 4:]:
    f = l.split()
    if len(f) != 5: break
    atoms.append(l)
if len(atoms) != 3: sys.exit('no final geometry in the search output')
body = []
for l in deck:
    if 'RUNTYP=OPTIMIZE' in l: l = l.replace('RUNTYP=OPTIMIZE', 'RUNTYP=GRADIENT').replace(' UNITS=BOHR', '')
    if l.startswith(' $STATPT'): continue
    body.append(l)
at = body.index('CNV 2') + 2
body = body[:at] + [' '.join(a.split()) for a in atoms] + [' $END']
print('\n'.join(body))
PY
"$root/korvid-run" single.inp 1 >single.out 2>&1 || { echo "the single point failed"; tail -20 single.out; exit 1; }
python3 - tdgrad_h2co_opt.dat single.out "$decks/tdgrad_h2co_opt.inp" <<'PY'
import re, sys
e_opt = float(re.findall(r'^E=\s*(\S+)\s+GMAX', open(sys.argv[1]).read(), re.M)[-1])
out = open(sys.argv[2]).read()
e_sp = float(re.findall(r'SELECTING EXCITED STATE IROOT=\s*\d+ AT E=\s*(\S+)', out)[-1])
gmax = float(re.findall(r'MAXIMUM GRADIENT =\s*(\S+)', out)[-1])
opttol = float(re.findall(r'OPTTOL=(\S+)', open(sys.argv[3]).read())[0].replace('D', 'E'))
print('final energy %.10f, fresh single point %.10f (difference %.1e); largest gradient %.2e, OPTTOL %.1e'
      % (e_opt, e_sp, e_sp - e_opt, gmax, opttol))
if abs(e_sp - e_opt) > 1e-9 or not gmax < opttol:
    sys.exit('the search did not end at a stationary point of the state')
PY
