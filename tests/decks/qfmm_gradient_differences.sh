#!/usr/bin/env bash
# qfmm_gradient_differences.sh ROOT BUILD: the multipole analytic gradient of
# qfmm_rhf_water4_fd (four waters along z, RHF/3-21G, ITGERR=10) against central differences
# of the multipole energies (step 1e-3 bohr) in two coordinates: z of the first oxygen and y of
# a hydrogen of the last water, the two ends that interact through the far field (the gradient
# of both is off by more than 0.1 without it; three waters have no far field). Fails when either
# differs by more than 1e-6 hartree/bohr, or when a displaced run's tree is not the gradient
# run's (the cube, its depth and the counts of the $FMM options block): the differences only
# mean something for one fixed partition into boxes.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch qfmmfd
name=qfmm_rhf_water4_fd
"$root/korvid-run" "$root/tests/decks/$name.inp" 1 >"$name.out" 2>&1 || { echo "$name: the gradient run failed"; tail -20 "$name.out"; exit 1; }
python3 - "$root/korvid-run" "$root/tests/decks/$name.inp" "$name" <<'PY'
import re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
run, src, name = sys.argv[1:4]
lines = open(src).read().split("\n")
c1 = lines.index("C1")
end = next(i for i in range(c1 + 1, len(lines)) if lines[i].strip() == "$END")
atoms = [l.split() for l in lines[c1 + 1:end]]
punch = open(name + ".dat").read()
grad = punch[punch.rindex(" $GRAD"):].split("\n")[2:2 + len(atoms)]
analytic = [[float(x) for x in re.findall(r"-?\d\.\d+E[-+]\d\d", g)] for g in grad]
energy_re = r"FINAL RHF ENERGY IS\s+(-?\d+\.\d+)"
def tree(out):
    # the first options block (the one the SCF runs with)
    i = out.index("$FMM OPTIONS")
    block = out[i:].split("\n")[2:8]
    keep = [re.sub(r"MQOPS =\s+\d+", "", l) for l in block if re.search(r"CUBE|NS  |NCXYZ", l)]
    if len(keep) != 3:
        sys.exit("%s: no $FMM options block" % name)
    return keep
ref_tree = tree(open(name + ".out").read())
h = 1e-3
def energy(job):
    a, k, step = job
    rows = [list(r) for r in atoms]
    rows[a][2 + k] = repr(float(rows[a][2 + k]) + step)
    text = "\n".join(lines[:c1 + 1] + [" ".join(r) for r in rows] + lines[end:])
    text = text.replace("RUNTYP=GRADIENT", "RUNTYP=ENERGY")
    path = "%s_%d_%d_%s.inp" % (name, a, k, "p" if step > 0 else "m")
    open(path, "w").write(text)
    out = subprocess.run([run, path, "1"], capture_output=True, text=True).stdout
    m = re.search(energy_re, out)
    if not m:
        sys.exit("%s: no energy from %s" % (name, path))
    if tree(out) != ref_tree:
        sys.exit("%s: %s has another tree:\n%s\nagainst\n%s" % (name, path, "\n".join(tree(out)), "\n".join(ref_tree)))
    return float(m.group(1))
picks = [(0, 2), (10, 1)]
jobs = [(a, k, s) for a, k in picks for s in (h, -h)]
with ThreadPoolExecutor(2) as pool:
    e = list(pool.map(energy, jobs))
worst = 0.0
for i, (a, k) in enumerate(picks):
    fd = (e[2 * i] - e[2 * i + 1]) / (2 * h)
    d = abs(fd - analytic[a][k])
    worst = max(worst, d)
    print("%s atom %d %s analytic %15.10f differences %15.10f" % (name, a + 1, "xyz"[k], analytic[a][k], fd))
print("%s: largest difference %.2e" % (name, worst))
sys.exit(0 if worst <= 1e-6 else 1)
PY
