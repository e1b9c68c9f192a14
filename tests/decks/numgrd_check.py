#!/usr/bin/env python3
"""The NUMGRD=.TRUE. gradient against its own definition, and its $VIB2 restart.

usage: numgrd_check.py ROOT BUILD WORKDIR DECK

1. Runs DECK (a C1 RUNTYP=GRADIENT deck with NUMGRD=.TRUE. and the default two points per
   direction) and reads the displaced geometries it prints for each direction and point.
2. Computes the energy at every displaced geometry with separate RUNTYP=ENERGY runs, recovers the
   unit directions from the printed geometries, and forms (E+ - E-)/0.02 times each direction:
   the gradient must equal the program's within 1e-8 hartree/bohr.
3. Runs DECK again with a $VIB2 group holding the reference energy and those energies, the entry of
   direction 3, point 1 set to 0.0: the run must read the earlier entries, compute that point and
   every later one only, and give the same gradient within 2e-8 (its energies have ten decimals).
"""
import os
import re
import subprocess
import sys

ANGS = 0.52917724924
root, build, work, deck = sys.argv[1:5]
env = dict(os.environ, KORVID_NO_BUILD="1", KORVID_BUILD=build)


def run(name, text):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name + ".inp"), "w") as f:
        f.write(text)
    r = subprocess.run([os.path.join(root, "korvid-run"), name + ".inp", "1"], cwd=d, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = r.stdout
    pun = os.path.join(d, name + ".dat")
    punch = open(pun).read() if os.path.exists(pun) else ""
    if r.returncode != 0:
        sys.exit("%s failed (status %d):\n%s" % (name, r.returncode, out[-3000:]))
    return out, punch


def gradient(punch):
    blk = punch[punch.index(" $GRAD"):].splitlines()[2:]
    g = []
    for line in blk:
        if line.startswith(" $END"):
            break
        g += [float(v) for v in line.split()[2:5]]
    return g


def fail(msg):
    sys.exit("numgrd check: " + msg)


text = open(deck).read()
head, data = text.split(" $DATA\n", 1)
lines = data.splitlines()
title, group = lines[0], lines[1]
atoms = []
for line in lines[2:]:
    if line.strip().startswith("$END"):
        break
    f = line.split()
    atoms.append((f[0], f[1], [float(v) for v in f[2:5]]))
x0 = [c for _, _, xyz in atoms for c in xyz]

out, punch = run("fresh", text)
g_prog = gradient(punch)
m = re.search(r"PROJECTION FINDS\s+(\d+) TOTALLY SYMMETRIC MODES", out)
nmode = int(m.group(1))
points = {}
for blk in re.finditer(r"WORKING ON IMODE=\s*(\d+) IVIB=(\d)\.\.\.\n.*\n.*\n.*\n((?:.*\n){%d})" % len(atoms), out):
    xyz = []
    for line in blk.group(3).splitlines():
        xyz += [float(v) / ANGS for v in line.split()[-3:]]
    points[(int(blk.group(1)), int(blk.group(2)))] = xyz
if len(points) != 2 * nmode:
    fail("expected %d displaced points, found %d" % (2 * nmode, len(points)))

energy_head = head.replace("RUNTYP=GRADIENT", "RUNTYP=ENERGY").replace(" NUMGRD=.TRUE.", "")
energies = {}
for (mode, pt), xyz in sorted(points.items()):
    cards = "\n".join("%s %s %.12f %.12f %.12f" % (a[0], a[1], *xyz[3 * i:3 * i + 3]) for i, a in enumerate(atoms))
    o, _ = run("e%d_%d" % (mode, pt), energy_head + " $DATA\n%s\n%s\n%s\n $END\n" % (title, group, cards))
    energies[(mode, pt)] = float(re.findall(r"FINAL \S+ ENERGY IS\s+(\S+)", o)[-1])

g_ref = [0.0] * len(x0)
for mode in range(1, nmode + 1):
    v = [(a - b) / 0.01 for a, b in zip(points[(mode, 1)], x0)]
    d = (energies[(mode, 1)] - energies[(mode, 2)]) * 50.0
    g_ref = [g + d * c for g, c in zip(g_ref, v)]
worst = max(abs(a - b) for a, b in zip(g_prog, g_ref))
print("two-point gradient against its definition: largest difference %.2e" % worst, flush=True)
if worst > 1e-8:
    fail("gradient %s against %s" % (g_prog, g_ref))

e0 = float(re.findall(r"FINAL \S+ ENERGY IS\s+(\S+)", out)[0])
vib2 = [" $VIB2", " NVIB= 2", " IMODE= %4d IVIB= %1d E= %20.10f" % (0, 0, e0)]
for (mode, pt) in sorted(energies):
    e = 0.0 if (mode, pt) == (3, 1) else energies[(mode, pt)]
    vib2.append(" IMODE= %4d IVIB= %1d E= %20.10f" % (mode, pt, e))
vib2.append(" $END")
out2, punch2 = run("restart", text + "\n".join(vib2) + "\n")
worked = re.findall(r"WORKING ON IMODE=\s*(\d+) IVIB=(\d)", out2)
expect = [(str(mo), str(p)) for (mo, p) in sorted(energies) if (mo, p) >= (3, 1)]
if worked != expect:
    fail("restart computed %s, expected %s" % (worked, expect))
found = len(re.findall(r"FOUND IMODE=", out2))
if found != 1 + 2 * 2 + 1:  # the reference, directions 1 and 2, and the zero entry that stops the reading
    fail("restart read %d entries back, expected 6" % found)
worst = max(abs(a - b) for a, b in zip(gradient(punch2), g_prog))
print("restart against the fresh run: largest difference %.2e" % worst, flush=True)
# The restart energies carry ten decimals (the group's F20.10), and a change of 1e-10 in one of
# them moves the gradient by 5e-9.
if worst > 2e-8:
    fail("restart gradient differs by %.2e" % worst)
print("numgrd check passed")
