#!/usr/bin/env bash
# grad_central_differences.sh ROOT BUILD DECK...: for each gradient deck (C1 input in bohr, one
# atom a line after the C1 card), the analytic gradient of its punched $GRAD against central
# differences of the program's own energies (RUNTYP=ENERGY, NCONV=10, step 1e-3 bohr) in every
# coordinate; fails when any component differs by more than 1e-6 hartree/bohr, or when the
# analytic gradient does not sum to zero in each direction within 1e-9.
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
def energy(a, k, step):
    rows = [list(r) for r in atoms]
    rows[a][2 + k] = repr(float(rows[a][2 + k]) + step)
    text = "\n".join(lines[:c1 + 1] + [" ".join(r) for r in rows] + lines[end:])
    text = text.replace("RUNTYP=GRADIENT", "RUNTYP=ENERGY")
    path = "%s_%d_%d_%s.inp" % (name, a, k, "p" if step > 0 else "m")
    open(path, "w").write(text)
    out = subprocess.run([run, path, "1"], capture_output=True, text=True).stdout
    m = re.search(r"FINAL \S+ ENERGY IS\s+(-?\d+\.\d+)", out)
    if not m:
        sys.exit("%s: no energy from %s" % (name, path))
    return float(m.group(1))
worst = 0.0
for a in range(len(atoms)):
    for k in range(3):
        fd = (energy(a, k, h) - energy(a, k, -h)) / (2 * h)
        d = abs(fd - analytic[a][k])
        worst = max(worst, d)
        print("%s atom %d %s analytic %15.10f differences %15.10f" % (name, a + 1, "xyz"[k], analytic[a][k], fd))
print("%s: largest difference %.2e" % (name, worst))
sys.exit(0 if worst <= 1e-6 else 1)
PY
done
exit $rc
