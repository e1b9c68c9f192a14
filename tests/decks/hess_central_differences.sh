#!/usr/bin/env bash
# hess_central_differences.sh ROOT BUILD DECK...: for each analytic Hessian deck (C1 input in bohr,
# one atom a line after the C1 card), the whole Cartesian Hessian of its punched $HESS against
# central differences of the program's own analytic gradients (RUNTYP=GRADIENT, NCONV=10, step
# 1e-3 bohr) in every coordinate. Fails when any element differs by more than 1e-6 hartree/bohr^2,
# when the Hessian is not symmetric within 1e-7, or when a row does not sum to zero over the atoms
# (each direction) within 1e-6.
# The first atom is not displaced: the gradient does not change when the whole molecule moves, so
# its columns of differences are minus the sum of the other atoms' (with the symmetry check, only
# the first atom's own 3 x 3 block rests on that alone). That invariance is checked on its own: the
# gradient of the molecule moved by T = (0.37, -0.23, 0.51) bohr differs from the Hessian run's
# punched one by at most 1e-6 hartree/bohr per bohr of |T| in every component. One run in place of six.
set -uo pipefail
root=$1 build=$2; shift 2
. "$root/tests/decks/lib/deck.sh"
deck_scratch hessdiff
rc=0
for deck in "$@"; do
  src=$root/tests/decks/$deck.inp
  "$root/korvid-run" "$src" 1 >"$deck.out" 2>&1 || { echo "$deck: the Hessian run failed"; tail -20 "$deck.out"; exit 1; }
  python3 - "$root/korvid-run" "$src" "$deck" <<'PY' || rc=1
import re, subprocess, sys
run, src, name = sys.argv[1:4]
deck = open(src).read()
lines = deck.split("\n")
c1 = lines.index("C1")
end = next(i for i in range(c1 + 1, len(lines)) if lines[i].strip() == "$END")
atoms = [l.split() for l in lines[c1 + 1:end]]
n3 = 3 * len(atoms)
punch = open(name + ".dat").read()
block = punch[punch.rindex(" $HESS"):].split("\n")[2:]
hess = [[None] * n3 for _ in range(n3)]
for l in block:
    if l.strip().startswith("$END"):
        break
    row, part = int(l[0:2]), int(l[2:5])
    vals = [float(l[5 + 15 * m:20 + 15 * m]) for m in range((len(l.rstrip()) - 5) // 15)]
    for m, v in enumerate(vals):
        hess[row - 1][5 * (part - 1) + m] = v
if any(v is None for r in hess for v in r):
    sys.exit("%s: the punched $HESS is incomplete" % name)
asym = max(abs(hess[i][j] - hess[j][i]) for i in range(n3) for j in range(n3))
drift = max(abs(sum(hess[i][3 * a + k] for a in range(len(atoms)))) for i in range(n3) for k in range(3))
print("%s largest asymmetry %.2e, largest row sum over atoms %.2e" % (name, asym, drift))
if asym > 1e-7 or drift > 1e-6:
    sys.exit("%s: the Hessian is not symmetric or its rows do not sum to zero" % name)
h = 1e-3
def grad_of(pun):
    g = pun[pun.rindex(" $GRAD"):].split("\n")[2:2 + len(atoms)]
    return [float(x) for row in g for x in re.findall(r"-?\d\.\d+E[-+]\d\d", row)]
def gradient(tag, moves):
    rows = [list(r) for r in atoms]
    for a, k, step in moves:
        rows[a][2 + k] = repr(float(rows[a][2 + k]) + step)
    text = "\n".join(lines[:c1 + 1] + [" ".join(r) for r in rows] + lines[end:])
    text = text.replace("RUNTYP=HESSIAN", "RUNTYP=GRADIENT")
    text = re.sub(r"NCONV=\d+", "NCONV=10", text)
    text = re.sub(r" \$FORCE[^$]*\$END\n", "", text)
    text = re.sub(r" \$CPHF[^$]*\$END\n", "", text)
    path = "%s_%s.inp" % (name, tag)
    open(path, "w").write(text)
    out = subprocess.run([run, path, "1"], capture_output=True, text=True).stdout
    try:
        g = grad_of(open(path[:-4] + ".dat").read())
    except (OSError, ValueError):
        g = []
    if len(g) != n3:
        sys.exit("%s: no gradient from %s\n%s" % (name, path, out[-2000:]))
    return g
here = grad_of(punch)
t = (0.37, -0.23, 0.51)
moved = gradient("moved", [(a, k, t[k]) for a in range(len(atoms)) for k in range(3)])
shift = max(abs(x - y) for x, y in zip(moved, here)) / sum(x * x for x in t) ** 0.5
print("%s gradient moved by T less the Hessian run's, largest per bohr: %.2e" % (name, shift))
if len(here) != n3 or shift > 1e-6:
    sys.exit("%s: the gradient changes when the molecule moves as a whole" % name)
fd = [[0.0] * n3 for _ in range(n3)]
for a in range(1, len(atoms)):
    for k in range(3):
        plus, minus = gradient("%d_%d_p" % (a, k), [(a, k, h)]), gradient("%d_%d_m" % (a, k), [(a, k, -h)])
        for i in range(n3):
            fd[i][3 * a + k] = (plus[i] - minus[i]) / (2 * h)
            fd[i][k] -= fd[i][3 * a + k]
worst = 0.0
where = None
for col in range(n3):
    for i in range(n3):
        d = abs(fd[i][col] - hess[i][col])
        if d > worst:
            worst, where = d, (i + 1, col + 1, hess[i][col], fd[i][col])
print("%s: largest difference %.2e at element %d,%d (analytic %.10f, differences %.10f)" % ((name, worst) + where))
sys.exit(0 if worst <= 1e-6 else 1)
PY
done
exit $rc
