#!/usr/bin/env bash
# vb_reaction.sh ROOT BUILD: the reaction path of vb_h2_reaction (H2, STO-3G, Coulson-Fischer, two
# structures R = 1.3 and 1.5 bohr in different orientations, one point between) run from a
# directory of its own: each point's converged VB energy against psi4 1.3.2 full CI at R = 1.3,
# 1.4 and 1.5 bohr and against a separate single-point run of the same deck without $REACTION at
# that geometry (2e-8); the multi-structure XYZ file beside the punch file with the three points,
# superimposed on the z axis, in angstrom.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbreaction
job=vb_h2_reaction
cp "$root/tests/decks/$job.inp" .
"$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: the path run ended with status $?"; tail -30 "$job.out"; exit 1; }
[ -s "$job.xyz" ] || { echo "FAIL: $job.xyz not written beside $job.dat"; ls -la; exit 1; }
# Single points: the path deck without $REACTION and $XYZFILE, $DATA at the point's geometry.
for r in 1.3 1.4 1.5; do
  python3 - "$job.inp" "$r" >"single_$r.inp" <<'PY'
import sys
text = open(sys.argv[1]).read().split('\n')
half = float(sys.argv[2]) / 2
out, skip = [], False
for line in text:
    if line.strip() in ('$REACTION', '$XYZFILE'):
        skip = line.strip()
        continue
    if skip == '$REACTION':
        if line.strip() == '$END': skip = False
        continue
    if skip == '$XYZFILE':  # its title line
        skip = False
        continue
    out.append(line)
i = out.index(' $DATA')
out[i + 3:i + 5] = ['H 1.0 0.0 0.0 %r' % -half, 'H 1.0 0.0 0.0 %r' % half]
print('\n'.join(out))
PY
  "$root/korvid-run" "single_$r.inp" >"single_$r.out" 2>&1 || { echo "FAIL: the single point at R = $r ended with status $?"; tail -30 "single_$r.out"; exit 1; }
done
python3 - "$job" <<'PY' || exit 1
import re, sys
job = sys.argv[1]
bad = []
def check(ok, what):
    if not ok: bad.append(what)
out = open(job + '.out').read()
# The last macro-iteration energy of each point's block.
blocks = re.split(r'\n REACTOR POINT: +\d+\n', out)[1:]
check(len(blocks) == 3, 'points run: %d' % len(blocks))
fci = {1.3: -1.1352279322046843, 1.4: -1.1372759436170643, 1.5: -1.1346906587981755}
for r, b in zip((1.3, 1.4, 1.5), blocks):
    it = re.findall(r'ENERGY AND DIFF OF MACROITER +\d+ +(-?\d+\.\d+)', b)
    check(it, 'no macro-iteration at R = %s' % r)
    if not it: continue
    e = float(it[-1])
    check(abs(e - fci[r]) < 2e-8, 'point at R = %s: %.8f, psi4 full CI %.10f' % (r, e, fci[r]))
    single = open('single_%s.out' % r).read()
    s = re.findall(r'TOTAL ENERGY = +(-?\d+\.\d+)', single)
    check(s, 'no energy in the single point at R = %s' % r)
    if s: check(abs(e - float(s[-1])) < 2e-8, 'point at R = %s: %.8f, single point %s' % (r, e, s[-1]))
xyz = open(job + '.xyz').read().split('\n')
check(len(xyz) == 13 and xyz[12] == '', 'XYZ file of %d lines' % len(xyz))
for p, r in enumerate((1.3, 1.4, 1.5)):
    head = xyz[4 * p:4 * p + 2]
    check(head == ['   2', ('REACTOR RUN - POINT NUMBER %2d' % (p + 1)).ljust(40)], 'XYZ head of point %d: %r' % (p + 1, head))
    for k, z in ((2, -r / 2), (3, r / 2)):
        f = xyz[4 * p + k] if 4 * p + k < len(xyz) else ''
        check(f[:2] == ' H' and len(f) == 38, 'XYZ atom line: %r' % f)
        try:
            x, y, zz = float(f[2:14]), float(f[14:26]), float(f[26:38])
        except ValueError:
            continue
        # bohr x 0.529177249, the structures centred and turned onto the first one's axis.
        check(abs(x) < 1e-7 and abs(y) < 1e-7 and abs(zz - z * 0.529177249) < 6e-8, 'XYZ point %d: %r' % (p + 1, f))
for b in bad: print('FAIL:', b)
sys.exit(1 if bad else 0)
PY
echo "vb_reaction: path energies, single points and the XYZ file agree"
