#!/usr/bin/env bash
# gradextr_water_walks.sh ROOT BUILD: water RHF/6-31G(d) from its minimum (the geometry of
# gradextr_water_sr, which follows the bend by SR).
# SR along mode 2 (the symmetric stretch, three predictor steps of 0.1 bohr): the step off the
# minimum has the eigenvalue of psi4 1.3.2's projected analytic Hessian (1.057068; the other two
# 0.202665 and 1.404978), and at every point the corrector accepts the unit gradient lies along a
# Hessian eigenvector of that point (largest printed projection above 1 - 1e-4).
# METHOD=JJH from the same minimum along the bend (mode 1) with DPRED 0.1, 0.05 and 0.025, to
# the same path length (0.31 bohr past the first step).
# Every step (uphill and perpendicular parts) is DPRED long (no $STATPT is read, so the trust
# radius is never updated), and the points approach the gradient extremal as DPRED shrinks: at
# each length that all three walks reach (0.21 and 0.31 bohr) the part of the unit gradient off
# its largest Hessian eigenvector (from the projections JJH prints) falls by at least 1.5 each
# time DPRED is halved (here 0.045, 0.016, 0.0064 at 0.21 bohr).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradextr_water_walks
fail=0
for w in "0.1 4" "0.05 7" "0.025 13"; do
  set -- $w
  sed "s/ \$GRADEX NSTEP=3 DPRED=0.1 IFOLOW=1 \$END/ \$GRADEX METHOD=JJH NSTEP=$2 DPRED=$1 IFOLOW=1 \$END/" \
    "$root/tests/decks/gradextr_water_sr.inp" >"jjh_$1.inp"
  grep -q "METHOD=JJH NSTEP=$2 DPRED=$1" "jjh_$1.inp" || { echo "FAIL: cannot write the DPRED=$1 deck"; exit 2; }
done
sed "s/ \$GRADEX NSTEP=3 DPRED=0.1 IFOLOW=1 \$END/ \$GRADEX NSTEP=3 DPRED=0.1 IFOLOW=2 \$END/" \
  "$root/tests/decks/gradextr_water_sr.inp" >sr_stretch.inp
grep -q "IFOLOW=2" sr_stretch.inp || { echo "FAIL: cannot write the SR deck"; exit 2; }
run() {
  case $1 in
    sr_stretch) deck_run sr_stretch 1 "TERMINATED -ABNORMALLY-" "ERROR" "did not run" ;;
    *) deck_run "jjh_$1" 1 "TERMINATED -ABNORMALLY-" "ERROR" "did not run" ;;
  esac
}
runs 0.1 0.05 0.025 sr_stretch
python3 - <<'PY' || fail=1
import math
def walk(d):
    lines = open('jjh_%s.out' % d).read().split('\n')
    res, uphill = [], []
    for i, l in enumerate(lines):
        if l.startswith(' PROJECTION OF GRADIENT ALONG HESSIAN EIGENVECTORS'):
            q = []
            for r in lines[i + 2:i + 20]:
                f = r.split()
                if len(f) == 4 and f[0].isdigit():
                    q.append(float(f[2]))
                elif q:
                    break
            n = math.sqrt(sum(x * x for x in q))
            m = max(abs(x) for x in q)
            res.append(math.sqrt(max(n * n - m * m, 0.0)) / n)
        if l.startswith(' STEPLENGTH ALONG            UPHILL MODE'):
            perp = float(lines[i + 1].split()[-1])
            uphill.append(math.hypot(float(l.split()[-1]), perp))
    return res, uphill
bad = []
walks = {d: walk(d) for d in ('0.1', '0.05', '0.025')}
for d, (res, up) in walks.items():
    if not up or any(abs(a - float(d)) > 1e-7 for a in up):
        bad.append('DPRED=%s: steps %s are not all DPRED long' % (d, up))
# The points at 0.21 and 0.31 bohr past the first step: cycles 3 and 4, 5 and 7, 9 and 13.
for k, (a, b, c) in enumerate(((2, 4, 8), (3, 6, 12))):
    r = [walks['0.1'][0][a:a + 1], walks['0.05'][0][b:b + 1], walks['0.025'][0][c:c + 1]]
    if not all(r):
        bad.append('a walk ended before %.2f bohr' % (0.21 + 0.1 * k))
        continue
    r = [x[0] for x in r]
    if not (r[0] > 1.5 * r[1] and r[1] > 1.5 * r[2]):
        bad.append('at %.2f bohr the residuals %s do not shrink with DPRED' % (0.21 + 0.1 * k, r))
# SR along the stretch.
lines = open('sr_stretch.out').read().split('\n')
eig = [l for l in lines if l.startswith(' WITH EIGENVALUE')]
if not eig or abs(float(eig[0].split()[2]) - 1.057068) > 1e-5:
    bad.append('sr_stretch: the step off the minimum is not along the mode of eigenvalue 1.057068 (%s)' % eig[:1])
last, accepted = None, []
for i, l in enumerate(lines):
    if 'EIGENVALUE     GRADIENT   GE-TANGENT' in l:
        last = []
        for r in lines[i + 1:i + 12]:
            f = r.split()
            if len(f) == 6 and f[0].isdigit():
                last.append(float(f[2]))
            else:
                break
    if 'BELOW LIMIT' in l and last:
        accepted.append(max(abs(x) for x in last))
if len(accepted) != 3 or min(accepted) < 1 - 1e-4:
    bad.append('sr_stretch: accepted points whose gradient is off every Hessian eigenvector: %s' % accepted)
for b in bad:
    print('FAIL:', b)
raise SystemExit(1 if bad else 0)
PY
exit $fail
