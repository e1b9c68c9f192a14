# Runs of one molecule that must give the same model-core-potential gradient: in another point
# group, on another number of processes, with the other load balance.
#   python3 mcp_gradient_same.py ROOT TOL DECK[:NPROC[:LOOP]] DECK[:NPROC[:LOOP]] ...
# The first run is the reference; LOOP adds $SYSTEM BALTYP=LOOP (the default is NXTVAL). Each
# gradient table is compared atom by atom (atoms in the same order in every deck).
import os, re, subprocess, sys, tempfile

root, tol = sys.argv[1], float(sys.argv[2])
work = tempfile.mkdtemp()


def gradient(spec, n):
    parts = spec.split(':')
    text = open(parts[0]).read()
    if len(parts) > 2 and parts[2] == 'LOOP':
        text = ' $SYSTEM BALTYP=LOOP $END\n' + text
    fn = os.path.join(work, 'run%d.inp' % n)
    open(fn, 'w').write(text)
    cmd = [os.path.join(root, 'korvid-run'), fn] + ([parts[1]] if len(parts) > 1 else [])
    r = subprocess.run(cmd, capture_output=True, text=True, cwd=work, env=dict(os.environ, KORVID_NO_BUILD='1'))
    if r.returncode != 0:
        sys.exit('%s: korvid-run failed (%d)\n%s' % (spec, r.returncode, r.stdout[-3000:]))
    out = r.stdout
    pos = out.rfind('GRADIENT OF THE ENERGY\n')
    rows = []
    for l in out[pos:].split('\n')[1:]:
        m = re.match(r'^\s*\d+\s+\S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', l)
        if m:
            rows.append([float(x) for x in m.groups()])
        elif rows:
            break
    if not rows or max(abs(v) for r in rows for v in r) < 1e-6:
        sys.exit('%s: no gradient, or a zero one' % spec)
    return rows


ref = gradient(sys.argv[3], 0)
bad = 0
for n, spec in enumerate(sys.argv[4:], 1):
    g = gradient(spec, n)
    diff = max(abs(a - b) for ra, rb in zip(ref, g) for a, b in zip(ra, rb)) if len(g) == len(ref) else float('inf')
    print('%s: largest difference %.3e' % (spec, diff))
    bad += diff > tol
sys.exit(1 if bad else 0)
