#!/usr/bin/env bash
# soqd_ch2.sh ROOT BUILD: CH2 (C 0,0,0; H 0,+-1.635,1.314 bohr; 6-31G(d), Cartesian d, C2v) in a
# transition run over MC-QDPT states (soqd_ch2.inp), OPERAT=HSO1, PARMP=0: block 1 the two 1A1
# states of CASSCF(2,2) (3a1, 1b1 active over the 1a1 frozen and 2a1, 1b2 doubly occupied;
# KSTATE(1)=1,1), block 2 the 3B1 state, on korvid's converged CASSCF orbitals of
# mcqdpt_ch2_casci (its OPTIMIZED MCSCF MO-S, nine punched digits). Checks:
# - block 1 is the two-state MC-QDPT of mcqdpt_ch2_casci: its energies are those of the sum over
#   determinants tests/decks/mcqdpt_detsum.py (REF CH2 QDPT2-W11 E(MP2) -38.982932600185
#   -38.754315621187, over psi4 1.3.2's CASSCF orbitals and integrals) and its E(MCSCF) the
#   psi4 1.3.2 CASSCF energy -38.893326279460; the nine digits of the orbitals leave 2e-8, so
#   5e-8 here;
# - with PARMP=0 the MC-QDPT energies of both blocks are the diagonal of the spin-orbit matrix
#   (the state-energy table, 1e-10), and the five levels keep its trace: the sum of the levels
#   equals the sum of MULT times the diagonal (1e-9, the printed digits);
# - the 3B1 state lies in one irrep and the 1A1 states in another ("CI STATE" lines of 100%);
# - four processes give the same level table (1e-4 cm-1, 1e-9 hartree);
# - IFORB=0 with NUMVEC=1: a preliminary pass runs the kept block 1 alone and prints its line,
#   then every block takes the orbital energies of the kept block's density (the 3B1 block prints
#   the orbital energies of the 1A1 block), and block 1 gives the energies of the RUNTYP=ENERGY
#   MC-QDPT of mcqdpt_ch2_casci with IFORB=0 (5e-8, the orbital digits);
# - IFORB=3: a first pass makes canonical orbitals of the AO density averaged over all states of
#   both blocks. The two 1A1 states span the whole A1 CAS space, so their average occupies 3a1
#   and 1b1 by one electron each, as 3B1 does: the averaged density is each block's own, and the
#   energies and levels equal those of the IFORB=1 run (1e-10 hartree, 1e-4 cm-1).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch soqdch2
cp "$root/tests/decks/soqd_ch2.inp" .
"$root/korvid-run" soqd_ch2.inp 1 >out 2>&1 || { echo "the run failed"; tail -30 out; exit 1; }
mkdir -p np4 && cp soqd_ch2.inp np4/ && (cd np4 && "$root/korvid-run" soqd_ch2.inp 4 >out 2>&1) ||
  { echo "the 4-process run failed"; tail -30 np4/out; exit 1; }
mkdir -p f0 e0 f3
sed -e 's/ KSTATE(1)=1,1 \$END/ KSTATE(1)=1,1\n   IFORB=3 $END/;s/ISTSYM=3 \$END/ISTSYM=3 IFORB=3 $END/' soqd_ch2.inp >f3/soqd_ch2.inp
(cd f3 && "$root/korvid-run" soqd_ch2.inp 1 >out 2>&1) || { echo "the IFORB=3 run failed"; tail -30 f3/out; exit 1; }
sed -e 's/ KSTATE(1)=1,1 \$END/ KSTATE(1)=1,1\n   IFORB=0 $END/;s/ISTSYM=3 \$END/ISTSYM=3 IFORB=0 $END/' \
    -e 's/   PARMP=0 \$END/   PARMP=0 NUMVEC=1 $END/' soqd_ch2.inp >f0/soqd_ch2.inp
sed 's/ \$MCQDPT KSTATE(1)=1,1 \$END/ $MCQDPT KSTATE(1)=1,1 IFORB=0 $END/' "$root/tests/decks/mcqdpt_ch2_casci.inp" >e0/e0.inp
(cd f0 && "$root/korvid-run" soqd_ch2.inp 1 >out 2>&1) || { echo "the IFORB=0 run failed"; tail -30 f0/out; exit 1; }
(cd e0 && "$root/korvid-run" e0.inp 1 >out 2>&1) || { echo "the IFORB=0 energy run failed"; tail -30 e0/out; exit 1; }
python3 - out np4/out f0/out e0/out f3/out <<'PY'
import re, sys
text = open(sys.argv[1]).read().split('\n')
rows = [tuple(map(float, m.groups())) for l in text
        for m in [re.search(r'E\(MCSCF\)=\s*(\S+)\s+E\(MP2\)=\s*(\S+)', l)] if m]
# The triplet block runs first (block 1 keeps its orbitals and runs last).
ok = len(rows) == 3
trip, s1, s2 = rows if ok else ((0, 0),) * 3
ref = (-38.982932600185, -38.754315621187)
checks = [('E(MCSCF) of 1A1', abs(s1[0] - (-38.893326279460)) < 5e-8),
          ('E(MP2) of 1A1 1', abs(s1[1] - ref[0]) < 5e-8), ('E(MP2) of 1A1 2', abs(s2[1] - ref[1]) < 5e-8)]
k = next(i for i, l in enumerate(text) if 'CI# RTS#' in l)
t1, t2 = text[k + 1].split(), text[k + 2].split()
checks += [('diagonal of block 1', abs(float(t1[2]) - s1[1]) < 1e-10 and abs(float(t1[3]) - s2[1]) < 1e-10),
           ('diagonal of block 2', abs(float(t2[2]) - trip[1]) < 1e-10)]
k = next(i for i, l in enumerate(text) if 'CI ENERGY LEVELS IN CM-1' in l)
lev = [float(l.split()[2]) for l in text[k + 1:k + 6]]
trace = s1[1] + s2[1] + 3 * trip[1]
checks += [('trace of the levels', len(lev) == 5 and abs(sum(lev) - trace) < 1e-9)]
checks += [('symmetry lines', sum('BELONGS TO  B1  (100.0000%)' in l for l in text) == 1 and
            sum('BELONGS TO  A1  (100.0000%)' in l for l in text) == 2)]
t4 = open(sys.argv[2]).read().split('\n')
k4 = next(i for i, l in enumerate(t4) if 'CI ENERGY LEVELS IN CM-1' in l)
four = [tuple(map(float, l.split()[1:3])) for l in t4[k4 + 1:k4 + 6]]
one = [tuple(map(float, l.split()[1:3])) for l in text[k + 1:k + 6]]
checks += [('four processes', len(four) == 5 and all(abs(a[0] - b[0]) < 1e-4 and abs(a[1] - b[1]) < 1e-9
                                                     for a, b in zip(one, four)))]
def mp2(lines):
    return [float(m.group(1)) for l in lines for m in [re.search(r'E\(MP2\)=\s*(\S+)', l)] if m]
def orbital_energies(lines):
    # The orbital energy blocks of each calculation, as printed.
    out, cur = [], None
    for l in lines:
        if 'ORBITAL ENERGIES OF THE CANONICAL ORBITALS' in l:
            cur = []
            out.append(cur)
        elif cur is not None and re.match(r'^\s+-?\d\.\d+E[-+]\d\d', l):
            cur.extend(float(x) for x in l.split())
        elif cur is not None and l.strip() == '':
            cur = None
    return out
f0 = open(sys.argv[3]).read().split('\n')
e0 = open(sys.argv[4]).read().split('\n')
blocks = orbital_energies(f0)
checks += [('preliminary pass', sum('ENERGIES FOR THE SELECTED MULTIPLICITY HAVE BEEN COMPUTED.' in l for l in f0) == 1),
           ('two passes of two blocks', sum(re.search(r'\d-(ST|ND) MCQDPT CALCULATION', l) is not None for l in f0) == 4),
           ('orbital energies of the kept block', len(blocks) == 3 and len(blocks[1]) == 19 and blocks[1] == blocks[2]),
           ('IFORB=0 energies', len(mp2(f0)) == 3 and len(mp2(e0)) == 2 and
            all(abs(a - b) < 5e-8 for a, b in zip(mp2(f0)[1:], mp2(e0))))]
f3 = open(sys.argv[5]).read().split('\n')
k3 = next(i for i, l in enumerate(f3) if 'CI ENERGY LEVELS IN CM-1' in l)
lev3 = [tuple(map(float, l.split()[1:3])) for l in f3[k3 + 1:k3 + 6]]
checks += [('averaged orbitals', sum('CANONICALIZED ORBITALS AVERAGED OVER ALL' in l for l in f3) == 1),
           ('NUMVEC reset', any(re.search(r'WARNING: FOR IFORB>2 NUMVEC IS RESET TO\s+-2$', l) for l in f3)),
           ('IFORB=3 energies', len(mp2(f3)) == 3 and all(abs(a - b) < 1e-10 for a, b in zip(sorted(mp2(f3)), sorted(mp2(text))))),
           ('IFORB=3 levels', len(lev3) == 5 and all(abs(a[0] - b[0]) < 1e-4 and abs(a[1] - b[1]) < 1e-10
                                                     for a, b in zip(lev3, one)))]
bad = [n for n, c in checks if not c]
print('MC-QDPT', rows, 'levels', lev, 'failed:', bad)
sys.exit(1 if bad else 0)
PY
