#!/usr/bin/env bash
# gfdft_gradient_differences.sh ROOT BUILD: the grid-free SVWN gradient of water with the AUX3
# auxiliary basis (gfdft_water_svwn_aux3_grad, C2v) against central differences of the program's
# own grid-free energies (step 5e-3 bohr, NCONV=8) in the three symmetric coordinates of the unique atoms
# (O z, and y and z of the unique H, which moves both hydrogens). The exchange-correlation term of
# the grid-free gradient is the basis-function derivative against the potential resolved in the
# combined basis; what the combined basis does not hold of the derivative functions is left out,
# which puts the analytic components 2 to 3 per cent away from the differences with AUX3 (a
# missing, doubled or sign-flipped term puts them tens of per cent or more away). Fails when a
# component differs from its difference by more than 5 per cent.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch gfgrad
deck=gfdft_water_svwn_aux3_grad
"$root/korvid-run" "$root/tests/decks/$deck.inp" 1 >"$deck.out" 2>&1 || { echo "$deck: the gradient run failed"; tail -20 "$deck.out"; exit 1; }
python3 - "$root/korvid-run" "$root/tests/decks/$deck.inp" "$deck" <<'PY'
import re, subprocess, sys
run, src, name = sys.argv[1:4]
deck = open(src).read()
punch = open(name + ".dat").read()
rows = punch[punch.rindex(" $GRAD"):].split("\n")[2:5]
g = [[float(x) for x in re.findall(r"-?\d\.\d+E[-+]\d\d", r)] for r in rows]
out = open(name + ".out").read()
ys = [float(l.split()[3]) for l in out.split("\n") if re.match(r"^ H +1\.0 ", l)][:2]
plus, minus = (1, 2) if ys[0] > 0 else (2, 1)
analytic = {"O z": g[0][2], "H y": g[plus][1] - g[minus][1], "H z": g[plus][2] + g[minus][2]}
oline = "O 8.0 0.0 0.0 -0.1889725987721868"
hline = "H 1.0 0.0 1.417294490791401 0.9448629938609339"
h = 5e-3
def energy(tag, step):
    o, hy, hz = -0.1889725987721868, 1.417294490791401, 0.9448629938609339
    if tag == "O z": o += step
    if tag == "H y": hy += step
    if tag == "H z": hz += step
    text = deck.replace(oline, "O 8.0 0.0 0.0 %r" % o).replace(hline, "H 1.0 0.0 %r %r" % (hy, hz))
    # The auxiliary blocks leave a density-change noise near 1e-10: NCONV=8 ends every point.
    text = text.replace("RUNTYP=GRADIENT", "RUNTYP=ENERGY").replace("NCONV=10", "NCONV=8")
    path = "%s_%s_%s.inp" % (name, tag.replace(" ", ""), "p" if step > 0 else "m")
    open(path, "w").write(text)
    res = subprocess.run([run, path, "1"], capture_output=True, text=True).stdout
    m = re.search(r"FINAL \S+ ENERGY IS\s+(-?\d+\.\d+)", res)
    if not m:
        sys.exit("%s: no energy from %s" % (name, path))
    return float(m.group(1))
bad = 0
for tag, a in analytic.items():
    fd = (energy(tag, h) - energy(tag, -h)) / (2 * h)
    rel = abs(a - fd) / abs(fd)
    print("%s %s analytic %13.9f differences %13.9f relative %.3f" % (name, tag, a, fd, rel))
    bad += rel > 0.05
sys.exit(1 if bad else 0)
PY
