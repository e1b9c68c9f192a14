#!/usr/bin/env bash
# soqd_ch2_cas66.sh ROOT BUILD: CH2 (C 0,0,0; H 0,+-1.644,1.251 bohr; 6-31G(d), Cartesian d, C2v)
# in a transition run over MC-QDPT states (soqd_ch2_cas66.inp, the case of bench/so_mcqdpt.sh):
# blocks 1A1 and 3B1 with two states each, CAS(6,6) over the 1A1 RHF orbitals punched by korvid
# (C 1s frozen, 12 external), OPERAT=HSO1, PARMP=1 with the direct route, so that both the CASCI
# and the MCQDPT level tables are printed. Each block makes its own canonical orbitals and the
# spin-orbit phase reads the CI vectors of the 3B1 block over the orbitals of the kept 1A1 block,
# so the levels rest on the two sets having one relative phase. Checks:
# - 4 processes give the levels of one to the printed digits (1e-4 cm-1, 1e-10 hartree), with the
#   default CAS-CI convergence (THRCON 1e-6) and with THRCON=1E-10;
# - two runs on 3 processes punch what one process punches, to the digits printed and with the
#   same signs: the spin-free MC-QDPT Hamiltonian, both spin-orbit matrices and the levels. The
#   processes' shares of the integrals follow the dynamic balancing, so the canonical Fock
#   orbitals differ in their last bits from run to run; a Davidson step that took the rounding
#   left of a correction lying in its basis as a new direction turned that into differences at
#   the convergence threshold (5e-7 relative in the punch, iteration counts, the MC-QDPT levels
#   5e-3 cm-1 off), and the eigensolver's signs of the CAS-CI vectors into signs of the couplings;
# - the signs of the starting orbitals do not change the levels: with orbital 4 (3a1), or 3
#   (1b2) and 6, negated in $VEC1, a one-process run gives the levels of the plain one (THRCON
#   1e-10, printed digits). Canonical orbitals whose phase followed the eigensolver rather than
#   the orbitals they came from gave levels some 0.1 cm-1 apart here, on one process as on many.
# Every table also keeps the pattern of the states: the 3B1 components split 1 + 2 (levels 2, 3
# degenerate; the same for 6, 7).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch soqd66
[ -z "${KEEP:-}" ] || trap - EXIT
base=$root/tests/decks/soqd_ch2_cas66.inp
tight='s/NSTATE=2 \$END/NSTATE=2\n   THRCON=1E-10 $END/'
# flip.py IN OUT MO...: IN with the listed orbitals of $VEC1 negated (cards of five E15.8 values).
cat >flip.py <<'PY'
import sys
src, dst, mos = sys.argv[1], sys.argv[2], {int(x) for x in sys.argv[3:]}
out, invec = [], False
for l in open(src):
    if l.startswith(' $VEC1'):
        invec = True
    elif invec and l.startswith(' $END'):
        invec = False
    elif invec and int(l[:2]) in mos:
        body = l[5:].rstrip('\n')
        vals = [float(body[i:i + 15]) for i in range(0, len(body), 15) if body[i:i + 15].strip()]
        l = l[:5] + ''.join('%15.8E' % -v for v in vals) + '\n'
    out.append(l)
open(dst, 'w').writelines(out)
PY
run() {  # name procs input
  mkdir -p "$1" && cp "$3" "$1/in.inp" &&
    (cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" in.inp "$2" >out 2>&1) ||
    { echo "$1: the run failed"; tail -30 "$1/out"; exit 1; }
}
sed "$tight" "$base" >tight.inp
python3 flip.py tight.inp flip4.inp 4
python3 flip.py tight.inp flip36.inp 3 6
run p1 1 "$base"
run p4 4 "$base"
run q3a 3 "$base"
run q3b 3 "$base"
run t1 1 tight.inp
run t4 4 tight.inp
run f4 1 flip4.inp
run f36 1 flip36.inp
python3 - <<'PY'
import re, sys
def levels(name):
    t = open(name + '/out').read().split('\n')
    k = next(i for i, l in enumerate(t) if 'CAS     AND  MCQDPT LEVELS IN CM-1' in l)
    rows = [tuple(map(float, l.split()[1:5])) for l in t[k + 1:k + 9]]
    return rows if len(rows) == 8 else None
L = {n: levels(n) for n in ('p1', 'p4', 't1', 't4', 'f4', 'f36')}
def close(a, b, cols, cm, eh):
    return a is not None and b is not None and all(
        abs(x[c] - y[c]) <= (cm if c < 2 else eh) for x, y in zip(a, b) for c in cols)
checks = [('CASCI levels, 4 processes', close(L['p1'], L['p4'], (0, 2), 1.5e-4, 1.5e-10)),
          ('MCQDPT levels, 4 processes', close(L['p1'], L['p4'], (1, 3), 1.5e-4, 1.5e-10)),
          ('converged levels, 4 processes', close(L['t1'], L['t4'], (0, 1, 2, 3), 1.5e-4, 1.5e-10)),
          ('orbital 4 negated', close(L['t1'], L['f4'], (0, 1, 2, 3), 1.5e-4, 1.5e-10)),
          ('orbitals 3 and 6 negated', close(L['t1'], L['f36'], (0, 1, 2, 3), 1.5e-4, 1.5e-10))]
NUM = re.compile(r'-?\d+\.(\d+)(?:E([-+]\d+))?')
def punch(name):
    """The numbers of the punch after the $DATA group, as (value, unit of its last digit)."""
    text = open(name + '/in.dat').read()
    text = text[text.index(' $END'):]
    return [(float(m.group(0)), 10.0 ** (int(m.group(2) or 0) - len(m.group(1)))) for m in NUM.finditer(text)]
def same_punch(a, b):
    a, b = punch(a), punch(b)
    floor = 1e-13 * max((abs(x) for x, _ in a), default=0.0)
    return len(a) > 100 and len(a) == len(b) and all(
        abs(x - y) <= max(1.5 * max(u, v), floor) for (x, u), (y, v) in zip(a, b))
checks += [('punch of a 3-process run', same_punch('p1', 'q3a')),
           ('punch of a second 3-process run', same_punch('q3a', 'q3b'))]
for n, rows in L.items():
    ok = rows is not None
    for c in (0, 1):
        ok = ok and abs(rows[1][c] - rows[2][c]) < 1e-4 and abs(rows[5][c] - rows[6][c]) < 1e-4 and \
            rows[2][c] - rows[1][c] < rows[3][c] - rows[2][c]
    checks.append(('state pattern of ' + n, ok))
bad = [n for n, c in checks if not c]
print('levels', L['t1'], 'failed:', bad)
sys.exit(1 if bad else 0)
PY
