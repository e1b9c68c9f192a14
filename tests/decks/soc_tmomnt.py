#!/usr/bin/env python3
"""soc_tmomnt.py DM.OUT SO.OUT N1 N2 MULT1 MULT2: the moments of a TMOMNT run (SO.OUT, EXETYP=SOZEFF,
two CI blocks of N1 and N2 states) against the OPERAT=DM run of the first block (DM.OUT); see
soc_water_tmomnt.sh for what is checked."""
import re
import sys


def dm_moments(path):
    """(i, j) -> the length-form moment of the DM table."""
    pairs, cur, form = {}, None, 1
    for line in open(path):
        if 'VELOCITY FORM' in line:
            form = 2
        m = re.match(r'\s*CI STATE NUMBER=\s*(\d+)\s+(\d+)', line)
        if m:
            cur = (int(m.group(1)), int(m.group(2)))
        if form == 1 and 'TRANSITION DIPOLE' in line and 'E*BOHR' in line:
            pairs[cur] = [float(x) for x in line.split('=')[1].split()[:3]]
    return pairs


def spin_free(path):
    """(i, j, k) -> D_k(i, j), i <= j, from the <X>, <Y>, <Z> blocks of the debug print."""
    text = open(path).read().split('\n')
    d = {}
    for k, name in enumerate('XYZ'):
        start = next(n for n, line in enumerate(text) if line.strip() == '***** <%s> *****' % name)
        cols = []
        for line in text[start + 1:]:
            if line.startswith(' *****') or 'ADIABATIC' in line or 'START CALC' in line:
                break
            f = line.split()
            if not f:
                continue
            if line.startswith('      '):
                cols = [int(x) for x in f]
                continue
            vals = [float(x) for x in f[1:]]
            # A row's values fill the last columns of the block (its lower part is blank).
            for c, v in zip(cols[len(cols) - len(vals):], vals):
                d[(int(f[0]), c, k)] = v
    return d


def spin_mixed(path):
    """(a, b, |T|) of every printed pair a <= b of spin-mixed states."""
    rows, on = [], False
    for line in open(path):
        if 'START CALCULATING TRANSITION MOMENT' in line:
            on = True
        m = re.match(r'\s*(\d+)\(\s*\d+\)\s+(\d+)\(\s*\d+\)\s+\S+((\s+-?\d+\.\d+I?){7})\s*$', line)
        if on and m:
            rows.append((int(m.group(1)), int(m.group(2)), float(line.split()[-1])))
    return rows


def main():
    dm_out, so_out = sys.argv[1], sys.argv[2]
    n1, n2, m1, m2 = (int(x) for x in sys.argv[3:7])
    dm, d, t = dm_moments(dm_out), spin_free(so_out), spin_mixed(so_out)
    bad = []
    if len(dm) != n1 * (n1 + 1) // 2:
        bad.append('%d DM pairs, expected %d' % (len(dm), n1 * (n1 + 1) // 2))
    for (i, j), mu in sorted(dm.items()):
        for k in range(3):
            a, b = d[(i, j, k)], mu[k]
            err = abs(a - b) if i == j else abs(abs(a) - abs(b))
            if err > 1.5e-6:
                bad.append('D%s(%d,%d) = %f, DM %f' % ('XYZ'[k], i, j, a, b))
    mult = [m1] * n1 + [m2] * n2
    ns = n1 + n2
    lhs = sum(tm * tm * (1 if a == b else 2) for a, b, tm in t)
    rhs = 0.0
    for i in range(1, ns + 1):
        for j in range(i, ns + 1):
            if mult[i - 1] == mult[j - 1]:
                rhs += mult[i - 1] * sum(d.get((i, j, k), 0.0) ** 2 for k in range(3)) * (1 if i == j else 2)
    if not t or rhs <= 0 or abs(lhs - rhs) > 1e-5 * rhs:
        bad.append('sum |T|^2 = %.8f over %d pairs, sum MULT |D|^2 = %.8f' % (lhs, len(t), rhs))
    for b in bad:
        print(b)
    print('%d DM pairs, %d spin-mixed pairs, sums %.8f %.8f' % (len(dm), len(t), lhs, rhs))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
