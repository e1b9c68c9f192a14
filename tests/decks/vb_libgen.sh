#!/usr/bin/env bash
# vb_libgen.sh ROOT BUILD: library entries written at the end of a run and read back. A water
# (STO-3G) run with the LMO start of the O-H3 pair writes, from $VBOLIBGEN, the oxygen hybrid
# (orbital 5, O to H3) and the hydrogen orbital (orbital 6, H3 to O) of the converged pair, and from
# $LMOLIBGEN the oxygen part of LMO 5 with a given direction, into JOB.V89 beside the punch file.
# Each entry must hold its atom's coefficients of the printed orbital (F10.5, the largest made
# positive, below 0.002 zero) and the unit direction. The file then serves as the STO-3G library of
# a package directory, and the code start "1-3" of the same pair, placed from these entries, must
# reach the LMO-start energy (1e-8).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vblibgen
cp "$root/tests/decks/vb_water_libgen.inp" "$root/tests/decks/vb_water_oh_codes.inp" .
export PUNCH=$PWD/vb_water_libgen.dat
"$root/korvid-run" vb_water_libgen.inp >vb_water_libgen.out 2>&1 || { echo "FAIL: vb_water_libgen ended with status $?"; tail -20 vb_water_libgen.out; exit 1; }
[ -s vb_water_libgen.V89 ] || { echo "FAIL: no vb_water_libgen.V89 beside the punch file"; ls; exit 1; }
mkdir -p lib/VBOLIB
cp vb_water_libgen.V89 lib/VBOLIB/VBOLIBSTO-3G
export TORMALPATH=$PWD/lib PUNCH=$PWD/vb_water_oh_codes.dat
"$root/korvid-run" vb_water_oh_codes.inp >vb_water_oh_codes.out 2>&1 || { echo "FAIL: vb_water_oh_codes ended with status $?"; tail -20 vb_water_oh_codes.out; exit 1; }
python3 - <<'PY' || exit 1
import math, re
bad = []
out = open("vb_water_libgen.out").read()
# The converged orbitals as printed (one block of six columns: the core and the pair).
block = out[out.index("ORBITALS OF EACH ELECTRON GROUP IN AO BASIS"):].split("AO# LABELS\n", 1)[1]
orb = []
for line in block.split("\n"):
    if not line.strip():
        break
    orb.append((line[4:16], [float(x) for x in line[16:].split()]))
# The LMOs: the LMO start of group 2 is LMO 5; its coefficients come from the written entry only.
lib = open("vb_water_libgen.V89").read().split("\n")
entries = {}
k = 0
while k < len(lib):
    if lib[k].startswith(" $"):
        name, kind = lib[k][1:21].strip(), int(lib[k][21:26])
        atom = lib[k + 2]
        nf = int(lib[k + 6])
        rows = [(lib[k + 7 + i][4:16], float(lib[k + 7 + i][16:26])) for i in range(nf)]
        d = [float(lib[k + 8 + nf][10 * i:10 * i + 10]) for i in range(3)]
        entries[name] = (kind, atom, rows, d)
        k += 10 + nf
    else:
        k += 1
if sorted(entries) != ["$LMO-O-H3", "$SIGMA-H-", "$SIGMA-O-"]:
    bad.append("entries %r" % sorted(entries))
r = math.hypot(1.43, 1.10)
for name, col, rng, dwant in (("$SIGMA-O-", 4, range(0, 5), (0, -1.43 / r, -1.10 / r)),
                              ("$SIGMA-H-", 5, range(6, 7), (0, 1.43 / r, 1.10 / r))):
    if name not in entries:
        continue
    kind, atom, rows, d = entries[name]
    mine = [(orb[i][0], orb[i][1][col]) for i in rng]
    if len(rows) != len(mine):
        bad.append("%s: %d functions" % (name, len(rows)))
    big = max(mine, key=lambda t: abs(t[1]))[1]
    for (lab, c), (lab2, want) in zip(rows, mine):
        want = 0.0 if abs(want) < 0.002 else want * math.copysign(1, big)
        if lab != lab2 or abs(c - want) > 1.5e-5:
            bad.append("%s %s: %r against the orbital's %r" % (name, lab, c, want))
    if kind != 1 or any(abs(a - b) > 1e-5 for a, b in zip(d, dwant)):
        bad.append("%s kind %d direction %r" % (name, kind, d))
if "$LMO-O-H3" in entries:
    kind, atom, rows, d = entries["$LMO-O-H3"]
    if kind != 2 or d != [0.0, 1.0, 0.0] or [lab for lab, _ in rows] != [lab for lab, _ in orb[:5]] \
            or max(abs(c) for _, c in rows) != max(c for _, c in rows):
        bad.append("$LMO-O-H3 entry %r" % (entries["$LMO-O-H3"],))
codes = open("vb_water_oh_codes.out").read()
for want in (" VBO LIB IS: ", "GROUP 2 ORBITALS FROM VBO CODES:     1->3     3->1"):
    if want not in codes:
        bad.append("vb_water_oh_codes: no line %r" % want)
def energy(text):
    e = re.findall(r"TOTAL ENERGY =\s*(-?\d+\.\d+)\s*$", text, re.M)
    return float(e[-1]) if e else None
a, b = energy(out), energy(codes)
if a is None or b is None or abs(a - b) > 1e-8 or abs(a - (-74.9824172521)) > 1e-8:
    bad.append("code start from the written entries %r against the LMO start %r" % (b, a))
for b_ in bad: print("FAIL: " + b_)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: library entries written by a run read back and place the same pair"
