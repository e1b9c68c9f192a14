#!/usr/bin/env bash
# grad_central_differences.sh ROOT BUILD DECK...: for each gradient deck (C1 input in bohr, one
# atom a line after the C1 card), the analytic gradient of its punched $GRAD against central
# differences of the program's own energies (RUNTYP=ENERGY, the deck's NCONV, step 1e-3 bohr) in
# every coordinate; fails when any component differs by more than 1e-6 hartree/bohr, or when the
# analytic gradient does not sum to zero in each direction within 1e-9.
# The first atom is not displaced: the energy does not change when the whole molecule moves, so
# its differences are minus the sum of the other atoms'. That invariance is checked on its own:
# the energy of the molecule moved by T = (0.37, -0.23, 0.51) bohr differs from the gradient run's
# by at most 1e-6 hartree per bohr of |T|. One run in place of six.
set -uo pipefail
root=$1 build=$2; shift 2
. "$root/tests/decks/lib/deck.sh"
deck_scratch graddiff
rc=0
for deck in "$@"; do
  src=$root/tests/decks/$deck.inp
  "$root/korvid-run" "$src" 1 >"$deck.out" 2>&1 || { echo "$deck: the gradient run failed"; tail -20 "$deck.out"; exit 1; }
  python3 - "$root/korvid-run" "$src" "$deck" <<'PY' || rc=1
import re, subprocess, sys
run, src, name = sys.argv[1:4]
deck = open(src).read()
lines = deck.split("\n")
c1 = lines.index("C1")
end = next(i for i in range(c1 + 1, len(lines)) if lines[i].strip() == "$END")
atoms = [l.split() for l in lines[c1 + 1:end]]
punch = open(name + ".dat").read()
grad = punch[punch.rindex(" $GRAD"):].split("\n")[2:2 + len(atoms)]
analytic = [[float(x) for x in re.findall(r"-?\d\.\d+E[-+]\d\d", g)] for g in grad]
worst = 0.0
for k in range(3):
    total = sum(g[k] for g in analytic)
    print("%s sum of %s components %.2e" % (name, "xyz"[k], total))
    worst = max(worst, abs(total))
if worst > 1e-9:
    sys.exit("%s: the gradient does not sum to zero" % name)
h = 1e-3
energy_re = r"FINAL \S+ ENERGY IS\s+(-?\d+\.\d+)"
def energy(tag, moves):
    rows = [list(r) for r in atoms]
    for a, k, step in moves:
        rows[a][2 + k] = repr(float(rows[a][2 + k]) + step)
    text = "\n".join(lines[:c1 + 1] + [" ".join(r) for r in rows] + lines[end:])
    text = text.replace("RUNTYP=GRADIENT", "RUNTYP=ENERGY")
    path = "%s_%s.inp" % (name, tag)
    open(path, "w").write(text)
    out = subprocess.run([run, path, "1"], capture_output=True, text=True).stdout
    m = re.search(energy_re, out)
    if not m:
        sys.exit("%s: no energy from %s" % (name, path))
    return float(m.group(1))
m = re.search(energy_re, open(name + ".out").read())
if not m:
    sys.exit("%s: no energy in the gradient run" % name)
t = (0.37, -0.23, 0.51)
moved = energy("moved", [(a, k, t[k]) for a in range(len(atoms)) for k in range(3)])
shift = abs(moved - float(m.group(1))) / sum(x * x for x in t) ** 0.5
print("%s energy moved by T less the gradient run's, per bohr: %.2e" % (name, shift))
if shift > 1e-6:
    sys.exit("%s: the energy changes when the molecule moves as a whole" % name)
fd = [[0.0] * 3 for _ in atoms]
for a in range(1, len(atoms)):
    for k in range(3):
        fd[a][k] = (energy("%d_%d_p" % (a, k), [(a, k, h)]) - energy("%d_%d_m" % (a, k), [(a, k, -h)])) / (2 * h)
        fd[0][k] -= fd[a][k]
worst = 0.0
for a in range(len(atoms)):
    for k in range(3):
        d = abs(fd[a][k] - analytic[a][k])
        worst = max(worst, d)
        print("%s atom %d %s analytic %15.10f differences %15.10f%s" % (name, a + 1, "xyz"[k], analytic[a][k], fd[a][k],
                                                                         "" if a else " (minus the others)"))
print("%s: largest difference %.2e" % (name, worst))
sys.exit(0 if worst <= 1e-6 else 1)
PY
done
exit $rc
