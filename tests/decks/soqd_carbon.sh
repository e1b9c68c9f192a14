#!/usr/bin/env bash
# soqd_carbon.sh ROOT BUILD: the carbon atom 1s2 2s2 2p2 in 6-31G (soqd_carbon.inp: the orbitals of
# korvid's state-averaged 3P CASSCF(2,3), ten punched digits), a transition run over MC-QDPT states:
# block 1 the six singlets of CAS(2,3) (1D and 1S), block 2 the three 3P states, 1s frozen, 2s
# correlated, 3s and 3p external, OPERAT=HSO1 (Z_eff = 6), PARMP=1 with the direct route
# (NFFBUF=0). The reference numbers below are made by somcqd_detsum.py (a sum over the
# determinants of every Ms over psi4 1.3.2's AO integrals of the deck's orbitals, with spin-orbit
# integrals of its own; nothing of korvid's code is used):
# - CAS: the CAS-CI levels with the first-order coupling (the CASCI column), 1e-3 cm-1 and 2e-9
#   hartree for the absolute levels;
# - MCQDPT: the spin-free second-order effective Hamiltonian plus the first-order coupling plus
#   the second-order couplings (one W and one H over every determinant outside the CAS space) -
#   the MCQDPT column, same tolerances;
# - QD1: the same without the second-order couplings - the levels of the PARMP=0 run;
# - SHIFT: MCQDPT with every denominator y of the second-order couplings taken as y + 0.3/y - the
#   second level table of a run with NISFSO=2 PISFSO(1)=0.0,0.3 (its first table is the plain run).
# Besides: both columns keep the J pattern 1, 3, 5, 5, 1 (3P0, 3P1, 3P2, 1D2, 1S0; groups split
# by gaps above 1 cm-1); the levels keep the trace (their sum equals the sum of the spin-free
# MC-QDPT energies times the multiplicities, 1e-3 cm-1); the near-degenerate state groups give the
# "REDUNDANT DIAGRAM BATCHES" line; 2 and 4 processes give the levels of one (1e-4 cm-1, 1e-9
# hartree); OPERAT=HSO2P (the partial two-electron operator, PARMP=1) keeps the J pattern and the
# trace, and its second order changes the levels; OPERAT=HSO2 (the full two-electron operator,
# its components in passes) keeps the J pattern and the form-factor route gives its direct levels;
# the form-factor route (the default NFFBUF, 3
# NMOACT = 9, and NFFBUF=3, the largest entry count) gives the levels of the direct route (1e-4
# cm-1, 1e-10 hartree) with its statistics line, and NFFBUF=2 stops with "FF BUFFER FULL"; a
# restart (IREST=1) on the kept files runs no MC-QDPT step and gives the same levels (1e-4 cm-1,
# 1e-10 hartree): the second-order couplings read the MC-QDPT files of the first run.
# The two-electron core term of the perturbation (HSO2P, EXETYP=SOINT prints the perturbation
# matrices W over the nine MC-QDPT orbitals): PARMP=1 prints choice 1 and W = the spin-orbit
# integrals; PARMP=-1 ("CAS CORE", choice 3) adds the core term of 1s and 2s, PARMP=3 ("MP2 CORE")
# that of the doubly occupied 2s alone: both differences from PARMP=1 are antisymmetric and
# nonzero and differ from each other, the 1s2s term exceeding the 2s one; with the 1s correlated
# too (NMOFZC=0 NMODOC=2, the MC-QDPT core then being the CAS core) PARMP=3 and -1 print the same
# W and give the same levels; every one keeps the J pattern. No program at hand has the
# Breit-Pauli core term, so its values are those of the first-order partial two-electron path.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch soqdc
deck=$root/tests/decks/soqd_carbon.inp
run() {  # run NAME NPROC SED
  mkdir -p "$1" && sed -e "$3" "$deck" >"$1/c.inp" && (cd "$1" && "$root/korvid-run" c.inp "$2" >out 2>&1) ||
    { echo "the $1 run failed"; tail -30 "$1/out"; exit 1; }
}
run one 1 ''
mkdir -p first re && cp "$deck" first/c.inp && sed -e 's/PARMP=1 NFFBUF=0 \$END/PARMP=1 NFFBUF=0 IREST=1 $END/' "$deck" >re/c.inp
(cd first && KORVID_SCRATCH=$work/rescr "$root/korvid-run" c.inp 1 >out 2>&1 && cd ../re &&
  KORVID_SCRATCH=$work/rescr "$root/korvid-run" c.inp 1 >out 2>&1) || { echo "the restart runs failed"; tail -20 re/out; exit 1; }
run np2 2 ''
run np4 4 ''
run p0 1 's/PARMP=1 NFFBUF=0/PARMP=0/'
run isf 1 's/PARMP=1 NFFBUF=0 \$END/PARMP=1 NFFBUF=0 NISFSO=2 PISFSO(1)=0.0,0.3 $END/'
run hso2p 1 's/OPERAT=HSO1/OPERAT=HSO2P/'
run ff 1 's/PARMP=1 NFFBUF=0/PARMP=1/'
soint='s/ MPLEVL=2 \$END/ MPLEVL=2\n   EXETYP=SOINT $END/'
run core1 1 "s/OPERAT=HSO1/OPERAT=HSO2P/;$soint"
run corem1 1 "s/OPERAT=HSO1/OPERAT=HSO2P/;s/PARMP=1 /PARMP=-1 /;$soint"
run core3 1 "s/OPERAT=HSO1/OPERAT=HSO2P/;s/PARMP=1 /PARMP=3 /;$soint"
run casm1 1 "s/OPERAT=HSO1/OPERAT=HSO2P/;s/PARMP=1 /PARMP=-1 /;s/NMOFZC=1 NMODOC=1/NMOFZC=0 NMODOC=2/g;$soint"
run cas3 1 "s/OPERAT=HSO1/OPERAT=HSO2P/;s/PARMP=1 /PARMP=3 /;s/NMOFZC=1 NMODOC=1/NMOFZC=0 NMODOC=2/g;$soint"
run hso2 1 's/OPERAT=HSO1/OPERAT=HSO2/'
run hso2ff 1 's/OPERAT=HSO1/OPERAT=HSO2/;s/PARMP=1 NFFBUF=0/PARMP=1/'
run ff3 1 's/NFFBUF=0/NFFBUF=3/'
mkdir -p ff2 && sed -e 's/NFFBUF=0/NFFBUF=2/' "$deck" >ff2/c.inp && (cd ff2 && "$root/korvid-run" c.inp 1 >out 2>&1) &&
  { echo "NFFBUF=2 did not stop"; exit 1; }
grep -q '^ FF BUFFER FULL, INCREASE NFFBUF,  *2$' ff2/out || { echo "no FF BUFFER FULL line"; tail -5 ff2/out; exit 1; }
python3 - <<'PY'
import re, sys
REF = {
    'CAS': ([0.000000, 27.562506, 27.562531, 27.562556, 82.209479, 82.209483, 82.209508, 82.209532, 82.209536, 13217.036335, 13217.036343, 13217.036384, 13217.036432, 13217.036437, 32960.072898],
            [-37.6771159485, -37.6769903666, -37.6769903665, -37.6769903664, -37.6767413809, -37.6767413809, -37.6767413808, -37.6767413807, -37.6767413807, -37.6168957253, -37.6168957253, -37.6168957251, -37.6168957249, -37.6168957249, -37.5269413636]),
    'MCQDPT': ([0.000000, 27.609080, 27.609103, 27.609124, 82.257343, 82.257346, 82.257369, 82.257389, 82.257393, 12769.909249, 12769.909256, 12769.909295, 12769.909336, 12769.909342, 23345.144652],
            [-37.7058784092, -37.7057526151, -37.7057526150, -37.7057526149, -37.7055036235, -37.7055036235, -37.7055036234, -37.7055036233, -37.7055036233, -37.6476954122, -37.6476954122, -37.6476954120, -37.6476954118, -37.6476954118, -37.5995119148]),
    'QD1': ([0.000000, 27.637454, 27.637477, 27.637497, 82.280404, 82.280407, 82.280430, 82.280450, 82.280454, 12769.942935, 12769.942942, 12769.942981, 12769.943022, 12769.943028, 23345.201399],
            [-37.7058785384, -37.7057526151, -37.7057526150, -37.7057526149, -37.7055036477, -37.7055036477, -37.7055036476, -37.7055036475, -37.7055036475, -37.6476953880, -37.6476953880, -37.6476953878, -37.6476953876, -37.6476953876, -37.5995117855]),
    'SHIFT': ([0.000000, 27.617698, 27.617721, 27.617741, 82.264327, 82.264330, 82.264353, 82.264373, 82.264377, 12769.919500, 12769.919507, 12769.919546, 12769.919587, 12769.919593, 23345.161887],
            [-37.7058784484, -37.7057526151, -37.7057526150, -37.7057526149, -37.7055036309, -37.7055036309, -37.7055036308, -37.7055036307, -37.7055036307, -37.6476954048, -37.6476954047, -37.6476954046, -37.6476954044, -37.6476954043, -37.5995118755]),
}
HCM, CMH = 219478.36857, 4.5562576691062929E-06
def lines(name):
    return open(name + '/out').read().split('\n')
def tables(text):
    """Every level table: (rel, abs) lists per column (two columns with MC-QDPT, one for CI)."""
    out = []
    for i, l in enumerate(text):
        two = 'CAS     AND  MCQDPT LEVELS IN CM-1' in l
        if two or 'CI ENERGY LEVELS IN CM-1' in l:
            rows = [r.split() for r in text[i + 1:i + 16]]
            if two:
                out.append([([float(r[1]) for r in rows], [float(r[3]) for r in rows]),
                            ([float(r[2]) for r in rows], [float(r[4]) for r in rows])])
            else:
                out.append([([float(r[1]) for r in rows], [float(r[2]) for r in rows])])
    return out
def same(col, ref, trel=1e-3, tabs=2e-9):
    return len(col[0]) == 15 and all(abs(a - b) < trel for a, b in zip(col[0], ref[0])) and \
        all(abs(a - b) < tabs for a, b in zip(col[1], ref[1]))
def pattern(rel):
    groups, last = [], None
    for x in rel:
        if last is None or x - last > 1.0:
            groups.append(0)
        groups[-1] += 1
        last = x
    return groups
def energies(text, key):
    return [float(m.group(1)) for l in text for m in [re.search(key + r'=\s*(\S+)', l)] if m]
def trace(col, text, key=r'E\(MP2\)'):
    # the triplet block runs first; the reference state is the first singlet
    e = energies(text, key)
    if len(e) != 9:
        return False
    eref = e[3]
    want = sum(3 * (x - eref) for x in e[:3]) + sum(x - eref for x in e[3:])
    return abs(sum((a - eref) / CMH for a in col[1]) - want * HCM) < 1e-3
one, p0, isf, hso2p = lines('one'), lines('p0'), lines('isf'), lines('hso2p')
t1, t0, ti, th = tables(one), tables(p0), tables(isf), tables(hso2p)
checks = [('one table of two columns', len(t1) == 1 and len(t1[0]) == 2),
          ('CAS-CI levels', len(t1) == 1 and same(t1[0][0], REF['CAS'])),
          ('MC-QDPT levels', len(t1) == 1 and same(t1[0][1], REF['MCQDPT'])),
          ('PARMP=0 levels', len(t0) == 1 and len(t0[0]) == 1 and same(t0[0][0], REF['QD1'])),
          ('J pattern', len(t1) == 1 and pattern(t1[0][0][0]) == [1, 3, 5, 5, 1] and pattern(t1[0][1][0]) == [1, 3, 5, 5, 1]),
          ('trace', len(t1) == 1 and trace(t1[0][1], one) and trace(t1[0][0], one, r'E\(MCSCF\)')),
          ('redundant batches', any('REDUNDANT DIAGRAM BATCHES. ENERGY THRESHOLD: 0.10E-05' in l for l in one)),
          ('ISF values', [l.split()[-1] for l in isf if 'ISF SPIN-DEPENDENT PARAMETER SET TO' in l] == ['0.000000000', '0.300000000']),
          ('ISF tables', len(ti) == 2 and same(ti[0][1], REF['MCQDPT']) and same(ti[1][1], REF['SHIFT']) and
           same(ti[1][0], REF['CAS']))]
for n in ('np2', 'np4'):
    tn = tables(lines(n))
    checks.append((n, len(tn) == 1 and len(t1) == 1 and all(same(a, (b[0], b[1]), 1e-4, 1e-9) for a, b in zip(tn[0], t1[0]))))
for n, size in (('ff', 9), ('ff3', 3)):
    tn, ln = tables(lines(n)), lines(n)
    checks.append((n + ' levels', len(tn) == 1 and len(t1) == 1 and
                   all(same(a, (b[0], b[1]), 1e-4, 1e-10) for a, b in zip(tn[0], t1[0]))))
    checks.append((n + ' statistics', sum(re.fullmatch(r' FORM FACTOR STATISTICS: MAX SIZE +3 ALLOCATED +%d' % size, l)
                                          is not None for l in ln) == 1))
t2, t2f = tables(lines('hso2')), tables(lines('hso2ff'))
checks += [('HSO2 J pattern', len(t2) == 1 and all(pattern(c[0]) == [1, 3, 5, 5, 1] for c in t2[0])),
           ('HSO2 form factors', len(t2) == 1 and len(t2f) == 1 and
            all(same(a, (b[0], b[1]), 1e-4, 1e-10) for a, b in zip(t2f[0], t2[0])))]
def perturbation(text):
    """The first printed W of each component (9 x 9) and the choice printed with it."""
    out, choice = [], []
    for c in 'XYZ':
        k = next(i for i, l in enumerate(text) if l.startswith(' FINAL SO MCQDPT 1E PERTURBATION ' + c))
        choice.append(int(text[k].split()[-1]))
        w = [[0.0] * 9 for _ in range(9)]
        cols = []
        for l in text[k + 1:k + 26]:
            f = l.split()
            if not f:
                continue
            if not f[0].isdigit():
                break
            if '.' not in l:
                cols = [int(x) - 1 for x in f]
            else:
                for j, x in zip(cols, f[1:]):
                    w[int(f[0]) - 1][j] = float(x)
        out.append(w)
    return out, choice
def diff(a, b):
    return [[[x - y for x, y in zip(ra, rb)] for ra, rb in zip(ma, mb)] for ma, mb in zip(a, b)]
def big(m):
    return max(abs(x) for w in m for r in w for x in r)
def antisym(m):
    return all(abs(w[i][j] + w[j][i]) < 2e-7 for w in m for i in range(9) for j in range(9))
(w1, c1), (wm1, cm1), (w3, c3) = (perturbation(lines(n)) for n in ('core1', 'corem1', 'core3'))
(wa, ca), (wb, cb) = perturbation(lines('casm1')), perturbation(lines('cas3'))
d1, d3 = diff(wm1, w1), diff(w3, w1)
checks += [('choices', c1 == [1] * 3 and cm1 == [3] * 3 and c3 == [3] * 3 and ca == [3] * 3 and cb == [3] * 3),
           ('core lines', any('PARTIAL 2E INTEGRALS ARE BUILT FROM CAS CORE' in l for l in lines('corem1')) and
            any('PARTIAL 2E INTEGRALS ARE BUILT FROM MP2 CORE' in l for l in lines('core3'))),
           ('core terms', antisym(d1) and antisym(d3) and big(d3) > 1e-4 and big(d1) > big(d3) and
            big(diff(d1, d3)) > 1e-4),
           ('one core set', big(diff(wa, wb)) < 1e-9 and
            all(same(a, (b[0], b[1]), 1e-4, 1e-10) for a, b in zip(tables(lines('casm1'))[0], tables(lines('cas3'))[0]))),
           ('core J pattern', all(len(tables(lines(n))) == 1 and pattern(tables(lines(n))[0][1][0]) == [1, 3, 5, 5, 1]
                                  for n in ('corem1', 'core3', 'casm1')))]
tr = tables(lines('re'))
checks += [('restart', len(tr) == 1 and len(t1) == 1 and all(same(a, (b[0], b[1]), 1e-4, 1e-10) for a, b in zip(tr[0], t1[0]))),
           ('restart line', any('--- RESTART ENGAGED: READING DATA:' in l for l in lines('re'))),
           ('no MC-QDPT on restart', not any('MC-QDPT2 (MR-MP2)' in l for l in lines('re')))]
checks += [('HSO2P J pattern', len(th) == 1 and all(pattern(c[0]) == [1, 3, 5, 5, 1] for c in th[0])),
           ('HSO2P trace', len(th) == 1 and trace(th[0][1], hso2p)),
           ('HSO2P second order', len(th) == 1 and abs(th[0][1][0][1] - t0[0][0][0][1]) > 1e-2)]
bad = [n for n, c in checks if not c]
print('levels', t1[0][1][0] if t1 else None, 'failed:', bad)
sys.exit(1 if bad else 0)
PY
