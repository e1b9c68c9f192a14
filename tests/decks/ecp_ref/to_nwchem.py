#!/usr/bin/env python3
"""Writes an nwchem input that repeats a korvid core-potential run, for reference values.

usage: to_nwchem.py DECK.inp KORVID_OUTPUT [energy]

By default the run is an SCF gradient whose energy and gradient a python block prints in full
digits on one line starting PYGRAD (nwchem's own table has six decimals); "energy" asks for the
SCF energy only.

The C1 bohr geometry comes from the deck (one atom a line after the C1 card), the basis from the
output's ATOMIC BASIS SET table (an L shell becomes an s and a p shell on the same exponents), the
potentials from the output's parameter tables with their full digits looked up in the program's
built-in SBKJC and HW tables (a printed term that matches none of them is taken as printed).
Every atom gets its own tag, so atoms of one element may carry different potentials.
"""
import os
import re
import sys

root = os.path.dirname(os.path.abspath(__file__)) + "/../../.."
deck, out = sys.argv[1], sys.argv[2]
energy_only = len(sys.argv) > 3 and sys.argv[3] == "energy"

full = []
for f in ("integrals/data/ecp_sbkjc.cpp", "integrals/data/ecp_hw.cpp"):
    for c, n, z in re.findall(r"\{(-?[\d.]+), (\d), (-?[\d.]+)\}", open(os.path.join(root, f)).read()):
        full.append((c, int(n), z))


def digits(c, n, z):
    for fc, fn, fz in full:
        if fn == n and abs(float(fc) - c) < 6e-6 and abs(float(fz) - z) < 6e-6:
            return fc, fz
    return repr(c), repr(z)


lines = open(deck).read().split("\n")
c1 = lines.index("C1")
atoms = []
for l in lines[c1 + 1:]:
    if l.strip() == "$END":
        break
    w = l.split()
    atoms.append((w[0].capitalize(), float(w[1]), [float(x) for x in w[2:5]]))
text = open(out).read().split("\n")
scftyp = re.search(r"SCFTYP=(\w+)", open(deck).read()).group(1)
mult = re.search(r"MULT=(\d+)", open(deck).read())

# basis
basis = {}
i = next(k for k, l in enumerate(text) if "ATOMIC BASIS SET" in l)
atom = 0
cur = None
for l in text[i + 1:]:
    if "TOTAL NUMBER OF" in l or "$CONTRL OPTIONS" in l:
        break
    m = re.match(r"^\s+(\d+)\s+([SPDFGL])\s+(\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)(?:\s+(-?\d+\.\d+))?\s*$", l)
    if m:
        sh = int(m.group(1))
        if cur is None or cur[0] != sh:
            cur = [sh, m.group(2), []]
            basis.setdefault(atom, []).append(cur)
        cur[2].append((m.group(4), m.group(5), m.group(6)))
    elif re.match(r"^ [A-Z][A-Z0-9-]*\s*$", l):
        atom += 1
        cur = None

# potentials
ecp = {}
same = {}
for k, l in enumerate(text):
    m = re.search(r'PARAMETERS FOR "(.{8})" ON ATOM\s+(\d+) ARE THE SAME AS ATOM\s*(\d+)', l)
    if m:
        same[int(m.group(2))] = int(m.group(3))
        continue
    m = re.search(r'PARAMETERS FOR "(.{8})" ON ATOM\s+(\d+) WITH ZCORE\s+(\d+) AND LMAX\s+(\d+)', l)
    if not m:
        continue
    a, zcore, lmax = int(m.group(2)), int(m.group(3)), int(m.group(4))
    comps = []
    j = k + 1
    while j < len(text) and text[j].startswith(" FOR L="):
        lab = int(text[j].split()[1].replace("L=", "")) if text[j].split()[1] != "L=" else int(text[j].split()[2])
        terms = []
        j += 1
        while j < len(text) and re.match(r"^\s+\d+\s+-?\d+\.\d+\s+\d+\s+-?\d+\.\d+\s*$", text[j]):
            _, c, n, z = text[j].split()
            terms.append((int(n),) + digits(float(c), int(n), float(z)))
            j += 1
        comps.append(terms)
    ecp[a] = (zcore, lmax, comps)
for a, b in same.items():
    ecp[a] = ecp[b]

name = os.path.splitext(os.path.basename(deck))[0]
w = [f"start {name}", "echo", "geometry units bohr noautosym noautoz nocenter"]
for k, (el, z, x) in enumerate(atoms, 1):
    w.append(f" {el}{k} {x[0]!r} {x[1]!r} {x[2]!r}")
w += ["end", "basis cartesian"]
names = "spdfg"
for k, (el, z, x) in enumerate(atoms, 1):
    for sh, typ, prims in basis[k]:
        if typ == "L":
            for idx, t in ((1, "s"), (2, "p")):
                w.append(f" {el}{k} {t}")
                w += [f"  {p[0]} {p[idx]}" for p in prims]
        else:
            w.append(f" {el}{k} {typ.lower()}")
            w += [f"  {p[0]} {p[1]}" for p in prims]
w.append("end")
if ecp:
    w.append("ecp")
    for k, (el, z, x) in enumerate(atoms, 1):
        if k not in ecp:
            continue
        zcore, lmax, comps = ecp[k]
        w.append(f" {el}{k} nelec {zcore}")
        for ci, terms in enumerate(comps):
            lab = "ul" if ci == 0 else names[ci - 1]
            w.append(f" {el}{k} {lab}")
            w += [f"  {n} {z} {c}" for n, c, z in terms]
    w.append("end")
w.append("scf")
if scftyp == "UHF":
    w.append(" uhf")
elif scftyp == "ROHF":
    w.append(" rohf")
if mult:
    w.append(" " + {1: "singlet", 2: "doublet", 3: "triplet"}[int(mult.group(1))])
w += [" thresh 1e-10", " tol2e 1e-15", " maxiter 200", "end"]
if energy_only:
    w.append("task scf energy")
else:
    w += ["python", '  e, g = task_gradient("scf")', '  print("PYGRAD", repr(e), " ".join("%.12f" % x for x in g))', "end",
          "task python"]
print("\n".join(w))
