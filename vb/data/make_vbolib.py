#!/usr/bin/env python3
"""Builds the VBO library files of vb/data/VBOLIB from korvid runs of small model molecules.

usage: make_vbolib.py ROOT OUTDIR [BASIS...]     (the library file names of BASES; default all)

Per basis set and model molecule two runs of korvid (through ROOT/korvid-run, in a scratch
directory of their own, LMONLY: no VB step): the first prints the Pipek-Mezey LMOs of the RHF
orbitals (PRINTALL), from which the LMO of each wanted orbital is picked (a bond to hydrogen for a sigma hybrid, the
out-of-plane orbital of a planar molecule for a pi orbital, the highest one-atom LMO for a lone
pair; of a hydride's lone pairs the highest one-atom LMO without and the one with p functions
across its axis or plane, for types 1 and 2); the second run is the same deck with a $LMOLIBGEN block naming those LMOs, and its
JOB.V89 file holds the entries. The library file is the entries of all molecules in the table's
order. The planar molecules lie in the yz plane, so a pi orbital points along x.
"""
import math, os, re, subprocess, sys, tempfile

BOHR = 0.529177249  # angstrom per bohr

def tetra(r):
    s = r / math.sqrt(3.0)
    return [(s, s, s), (-s, -s, s), (-s, s, -s), (s, -s, -s)]

def pyramid(r, angle):
    # Three bonds of length r at the given H-X-H angle about the z axis, X at the origin.
    t = math.radians(angle)
    # cos(angle) = 1 - 1.5 sin^2(theta), theta the angle from the axis
    st = math.sqrt((1 - math.cos(t)) / 1.5)
    ct = math.sqrt(1 - st * st)
    return [(r * st * math.cos(p), r * st * math.sin(p), -r * ct) for p in (0, 2 * math.pi / 3, 4 * math.pi / 3)]

def bent(r, angle):
    h = math.radians(angle) / 2
    return [(0.0, r * math.sin(h), -r * math.cos(h)), (0.0, -r * math.sin(h), -r * math.cos(h))]

def planar3(r):
    return [(0.0, r * math.cos(p), r * math.sin(p)) for p in (math.pi / 2, math.pi / 2 + 2 * math.pi / 3,
                                                             math.pi / 2 + 4 * math.pi / 3)]

def x2h2(xx, xh, angle):
    # Planar X=Y with two H on X (X at the origin, Y on +z), in the yz plane.
    h = math.radians(angle) / 2
    return [(0.0, xh * math.sin(h), -xh * math.cos(h)), (0.0, -xh * math.sin(h), -xh * math.cos(h))]

def ethylene():
    cc, ch, hch = 1.339, 1.086, 117.6
    h = math.radians(hch) / 2
    y, z = ch * math.sin(h), cc / 2 + ch * math.cos(h)
    return [("C", 6, (0, 0, -cc / 2)), ("C", 6, (0, 0, cc / 2)), ("H", 1, (0, y, -z)), ("H", 1, (0, -y, -z)),
            ("H", 1, (0, y, z)), ("H", 1, (0, -y, z))]

def ch2x(el, z, cx, ch, hch):
    atoms = [("C", 6, (0, 0, 0)), (el, z, (0, 0, cx))]
    atoms += [("H", 1, p) for p in x2h2(cx, ch, hch)]
    return atoms

def ch2nh():
    cn, ch, nh, hch, cnh = 1.273, 1.09, 1.021, 117.0, 110.4
    atoms = ch2x("N", 7, cn, ch, hch)
    a = math.radians(180 - cnh)
    atoms.append(("H", 1, (0, nh * math.sin(a), cn + nh * math.cos(a))))
    return atoms

def ring5(el, z, xc, cxc, cc2, cc, xh=None):
    # A planar five-ring in the yz plane: X at the origin, C2 and C5 at xc from it at the C-X-C
    # angle, C2=C3 of length cc2, C3-C4 of length cc; each H on the line from the ring's centre
    # through its atom (C-H 1.08, X-H xh).
    h = math.radians(cxc) / 2
    c2 = (0.0, xc * math.sin(h), -xc * math.cos(h))
    y3 = cc / 2
    dy = c2[1] - y3
    c3 = (0.0, y3, c2[2] - math.sqrt(cc2 * cc2 - dy * dy))
    ring = [(el, z, (0.0, 0.0, 0.0)), ("C", 6, c2), ("C", 6, (0.0, -c2[1], c2[2])), ("C", 6, c3),
            ("C", 6, (0.0, -c3[1], c3[2]))]
    centre = [sum(p[2][i] for p in ring) / 5 for i in range(3)]
    atoms = list(ring)
    for k, (e, _, p) in enumerate(ring):
        if k == 0 and xh is None:
            continue
        r = xh if k == 0 else 1.08
        v = [p[i] - centre[i] for i in range(3)]
        n = math.sqrt(sum(x * x for x in v))
        atoms.append(("H", 1, tuple(p[i] + r * v[i] / n for i in range(3))))
    return atoms

def hydride(el, z, r, kind, angle=None):
    atoms = [(el, z, (0, 0, 0))]
    if kind == "diatomic": hs = [(0, 0, r)]
    elif kind == "linear": hs = [(0, 0, r), (0, 0, -r)]
    elif kind == "bent": hs = bent(r, angle)
    elif kind == "pyramid": hs = pyramid(r, angle)
    elif kind == "planar": hs = planar3(r)
    else: hs = tetra(r)
    return atoms + [("H", 1, p) for p in hs]

# name, atoms (angstrom), wanted entries: (key, kind of orbital, atom A (1-based)), and for an
# open-shell model the $CONTRL words, the VB group of the route line and the bases it is not run in. The pi orbital
# of a halogen in its hydride is its p lone pair across the bond (kind lp2); that of phosphorus in
# PH3 its lone pair, along the pyramid's axis, where a run turns a pyramidal atom's pi orbital.
MOLECULES = [
    ("h2", [("H", 1, (0, 0, -0.37)), ("H", 1, (0, 0, 0.37))], [("$SIGMA-H-", "sigma", 1)]),
    ("lih", hydride("LI", 3, 1.595, "diatomic"), [("$SIGMA-LI", "sigma", 1)]),
    ("beh2", hydride("BE", 4, 1.326, "linear"), [("$SIGMA-BE", "sigma", 1)]),
    # The linear hydrides' empty pi pair (beryllium, magnesium): the anion radical's singly
    # occupied p orbital across the axis, whichever mix of x and y the SCF leaves it in (kind lp2
    # takes its own direction); with diffuse functions on hydrogen or aug-cc-pVDZ the electron
    # goes into a sigma orbital, so not there.
    ("beh2anion", hydride("BE", 4, 1.326, "linear"), [("$PI-BE-IN-H2BE", "lp2", 1)],
     ("SCFTYP=ROHF ICHARG=-1 MULT=2 MAXIT=100", "VB(1)", ("6-31PPG2STAR", "AUG-CC-PVDZ"))),
    ("bh3", hydride("B", 5, 1.19, "planar"), [("$SIGMA-B-", "sigma", 1)]),
    # Empty pi orbitals (boron, aluminium): the singly occupied out-of-plane orbital of the
    # hydride's anion radical at the neutral geometry; not with diffuse aug-cc-pVDZ functions,
    # which take the extra electron into a sigma orbital.
    ("bh3anion", hydride("B", 5, 1.19, "planar"), [("$PI-B-IN-BH3", "pi", 1)],
     ("SCFTYP=ROHF ICHARG=-1 MULT=2 MAXIT=100", "VB(1)", ("AUG-CC-PVDZ",))),
    ("ch4", hydride("C", 6, 1.087, "tetra"), [("$SIGMA-C-SP3", "sigma", 1)]),
    ("c2h4", ethylene(), [("$SIGMA-C-SP2", "sigma", 1), ("$PI-C-IN-C2H4", "pi", 1)]),
    ("c2h2", [("C", 6, (0, 0, -0.6015)), ("C", 6, (0, 0, 0.6015)), ("H", 1, (0, 0, -1.6615)), ("H", 1, (0, 0, 1.6615))],
     [("$SIGMA-C-SP1", "sigma", 1)]),
    ("nh3", hydride("N", 7, 1.012, "pyramid", 106.7), [("$SIGMA-N-", "sigma", 1)]),
    ("ch2nh", ch2nh(), [("$PI-N-IN-CH2NH", "pi", 2), ("$LP1-N-", "lp", 2)]),
    ("h2o", hydride("O", 8, 0.958, "bent", 104.5),
     [("$SIGMA-O-", "sigma", 1), ("$LP1-O-", "lp1", 1), ("$LP2-O-", "lp2", 1)]),
    ("pyrrole", ring5("N", 7, 1.370, 109.8, 1.382, 1.417, 1.00), [("$PI-N-IN-PYRROLE", "pi", 1)]),
    ("ch2o", ch2x("O", 8, 1.205, 1.111, 116.1), [("$PI-O-IN-CH2O", "pi", 2)]),
    ("furan", ring5("O", 8, 1.362, 106.6, 1.361, 1.431), [("$PI-O-IN-FURAN", "pi", 1)]),
    ("hf", hydride("F", 9, 0.917, "diatomic"), [("$SIGMA-F-", "sigma", 1), ("$LP1-F-", "lp1", 1), ("$LP2-F-", "lp2", 1),
                                                    ("$PI-F-IN-HF", "lp2", 1)]),
    ("nah", hydride("NA", 11, 1.887, "diatomic"), [("$SIGMA-NA", "sigma", 1)]),
    ("mgh2", hydride("MG", 12, 1.703, "linear"), [("$SIGMA-MG", "sigma", 1)]),
    ("mgh2anion", hydride("MG", 12, 1.703, "linear"), [("$PI-MG-IN-MGH2", "lp2", 1)],
     ("SCFTYP=ROHF ICHARG=-1 MULT=2 MAXIT=100", "VB(1)", ("AUG-CC-PVDZ",))),
    ("alh3", hydride("AL", 13, 1.58, "planar"), [("$SIGMA-AL", "sigma", 1)]),
    ("alh3anion", hydride("AL", 13, 1.58, "planar"), [("$PI-AL-IN-ALH3", "pi", 1)],
     ("SCFTYP=ROHF ICHARG=-1 MULT=2 MAXIT=100", "VB(1)", ("AUG-CC-PVDZ",))),
    ("sih4", hydride("SI", 14, 1.48, "tetra"), [("$SIGMA-SI", "sigma", 1)]),
    # The SiH3 radical (ROHF doublet, one VB electron): its singly occupied orbital on silicon,
    # along the pyramid's axis.
    ("sih3", hydride("SI", 14, 1.48, "pyramid", 111.0), [("$PI-SI-IN-SIH3", "lp", 1)], ("SCFTYP=ROHF MULT=2 MAXIT=100", "VB(1)")),
    ("ph3", hydride("P", 15, 1.42, "pyramid", 93.3),
     [("$SIGMA-P-", "sigma", 1), ("$LP1-P-", "lp", 1), ("$PI-P-IN-PH3", "lp", 1)]),
    ("h2s", hydride("S", 16, 1.336, "bent", 92.1),
     [("$SIGMA-S-", "sigma", 1), ("$LP1-S-", "lp1", 1), ("$LP2-S-", "lp2", 1)]),
    ("ch2s", ch2x("S", 16, 1.611, 1.093, 116.9), [("$PI-S-IN-CH2S", "pi", 2)]),
    ("thiophene", ring5("S", 16, 1.714, 92.2, 1.370, 1.423), [("$PI-S-IN-THIOPHENE", "pi", 1)]),
    ("hcl", hydride("CL", 17, 1.2746, "diatomic"),
     [("$SIGMA-CL", "sigma", 1), ("$LP1-CL", "lp1", 1), ("$LP2-CL", "lp2", 1), ("$PI-CL-IN-HCL", "lp2", 1)]),
    ("hbr", hydride("BR", 35, 1.414, "diatomic"),
     [("$SIGMA-BR", "sigma", 1), ("$LP1-BR", "lp1", 1), ("$LP2-BR", "lp2", 1), ("$PI-BR-IN-HBR", "lp2", 1)]),
    ("hi", hydride("I", 53, 1.609, "diatomic"), [("$SIGMA-I-", "sigma", 1), ("$LP1-I-", "lp1", 1), ("$LP2-I-", "lp2", 1),
                                                   ("$PI-I-IN-HI", "lp2", 1)]),
]

# Basis set: the route name (which picks the library file), the $BASIS group, the elements it has.
BASES = {
    "STO-3G": ("STO-3G", " $BASIS GBASIS=STO NGAUSS=3 $END", None),
    "STO-4G": ("STO-4G", " $BASIS GBASIS=STO NGAUSS=4 $END", None),
    "STO-6G": ("STO-6G", " $BASIS GBASIS=STO NGAUSS=6 $END", None),
    "6-31GSTAR": ("6-31G*", " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END", 18),
    "3-21G": ("3-21G", " $BASIS GBASIS=N21 NGAUSS=3 $END", None),
    "3-21GSTAR": ("3-21GSTAR", " $BASIS GBASIS=N21 NGAUSS=3 NDFUNC=1 $END", 18),
    "6-31G": ("6-31G", " $BASIS GBASIS=N31 NGAUSS=6 $END", 36),
    "6-31G2STAR": ("6-31G2STAR", " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 NPFUNC=1 $END", 18),
    "6-31PGSTAR": ("6-31PGSTAR", " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 DIFFSP=.TRUE. $END", 18),
    "6-31PPG2STAR": ("6-31PPG2STAR", " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 NPFUNC=1 DIFFSP=.TRUE. DIFFS=.TRUE. $END", 18),
    "CCPVDZ": ("CC-PVDZ", " $BASIS GBASIS=CCD $END", 36),
    "AUG-CC-PVDZ": ("AUG-CC-PVDZ", " $BASIS GBASIS=ACCD $END", 36),
}

def deck(name, atoms, basis, libgen, kind=("SCFTYP=RHF", "VB(2)", ())):
    route, group, _ = BASES[basis]
    charge = re.search(r"ICHARG=(-?\d+)", kind[0])
    electrons = sum(z for _, z, _ in atoms) - (int(charge.group(1)) if charge else 0)
    lines = [" $CONTRL %s VBTYP=TORMAL UNITS=BOHR $END" % kind[0], group, " $SCF CONV=1.0E-9 $END"]
    # The Huckel guess has its minimal basis up to calcium only.
    if max(z for _, z, _ in atoms) > 20:
        lines.append(" $GUESS GUESS=HCORE $END")
    lines += [" $TORMAL", "#! %s/%s PRINTALL LMONLY" % (kind[1], route), "", "%s model orbitals (%d electrons)" % (name, electrons),
             ""]
    lines += libgen
    lines += [" $END", " $DATA", name, "C1"]
    for el, z, p in atoms:
        lines.append("%-2s %5.1f %18.12f %18.12f %18.12f" % (el, float(z), p[0] / BOHR, p[1] / BOHR, p[2] / BOHR))
    lines.append(" $END")
    return "\n".join(lines) + "\n"

def run(root, workdir, job, text):
    with open(os.path.join(workdir, job + ".inp"), "w") as f:
        f.write(text)
    env = dict(os.environ, PUNCH=os.path.join(workdir, job + ".dat"))
    env.pop("TORMALPATH", None)
    r = subprocess.run([os.path.join(root, "korvid-run"), job + ".inp"], cwd=workdir, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = r.stdout
    if r.returncode != 0 or "TERMINATED -ABNORMALLY-" in out:
        raise SystemExit("the run %s ended with status %d:\n%s" % (job, r.returncode, out[-3000:]))
    return out

def lmos(out):
    """The occupied LMOs of the last PM print: energies and per basis function (atom, label, coefficients)."""
    blocks = out.split(" Localized molecular orbitals by PM method\n")
    if len(blocks) < 2:
        sys.exit("no LMO print in the run")
    text = blocks[-1].split(" PARTITIONING OF LMOs")[0]
    energies, rows = [], {}
    for line in text.split("\n"):
        if line.startswith(" E(a.u.)"):
            energies += [float(x) for x in line.split()[1:]]
            continue
        m = re.match(r"^\s*(\d+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(.*)$", line)
        if m and not line.startswith(" LMO#"):
            ao = int(m.group(1))
            rows.setdefault(ao, [int(m.group(2)), m.group(4), []])[2].extend(float(x) for x in m.group(5).split())
    return energies, [rows[k] for k in sorted(rows)]

def shares(rows, k, nat):
    s = [0.0] * (nat + 1)
    for atom, _, c in rows:
        s[atom] += c[k] ** 2
    return s

def pick(name, atoms, entries, out):
    energies, rows = lmos(out)
    nat = len(atoms)
    n = len(energies)
    cards = []
    for key, kind, a in entries:
        best, b_atom, direction = None, 0, None
        if kind == "sigma":
            # The A-H bond LMO; of equivalent bonds (shares within 1e-3) the one to the first
            # hydrogen, whatever order the localisation left the LMOs in.
            bonds = []
            for k in range(n):
                s = shares(rows, k, nat)
                tot = sum(s)
                for b in range(1, nat + 1):
                    if b != a and atoms[b - 1][1] == 1 and s[a] > 0.1 * tot and s[b] > 0.1 * tot:
                        bonds.append((min(s[a], s[b]), b, k))
            if bonds:
                top = max(x[0] for x in bonds)
                score, b_atom, k = min((x for x in bonds if x[0] > top - 1e-3), key=lambda x: x[1])
                best = (score, k)
        for k in range(n):
            s = shares(rows, k, nat)
            tot = sum(s)
            if kind == "sigma":
                break
            elif kind == "pi":
                px = sum(c[k] ** 2 for atom, lab, c in rows if lab == "x")
                if px > 0.9 * tot and s[a] > 0.1 * tot and (best is None or s[a] > best[0]):
                    best = (s[a], k)
            elif kind in ("lp1", "lp2"):
                # Lone pairs of the hydrides (the molecule on z, or bent in the yz plane, A at the
                # origin): type 1 the one-atom LMO of highest energy with no p function across the
                # axis (along the axis or the bisector), type 2 the one made of them (a p lone pair
                # normal to the axis or to the molecular plane).
                xy = sum(c[k] ** 2 for atom, lab, c in rows if atom == a and lab in ("x", "y"))
                if s[a] > 0.9 * tot and (xy < 0.1 * tot if kind == "lp1" else xy > 0.9 * tot) and \
                        (best is None or energies[k] > energies[best[1]] + 1e-9):
                    best = (s[a], k)
            else:
                # The lone pair: the one-atom LMO on A of highest energy (the cores lie below it).
                if s[a] > 0.9 * tot and (best is None or energies[k] > energies[best[1]]):
                    best = (s[a], k)
        if best is None:
            sys.exit("%s: no LMO for %s" % (name, key))
        k = best[1]
        if kind == "pi":
            direction = (1.0, 0.0, 0.0)
        elif kind == "lp2":
            # The p lone pair's own direction, with the sign the writer gives the orbital (its
            # largest coefficient on A positive).
            on_a = [(lab, c[k]) for atom, lab, c in rows if atom == a]
            big = max(on_a, key=lambda t: abs(t[1]))[1]
            f = 1.0 if big >= 0 else -1.0
            d = [f * sum(c for lab, c in on_a if lab == ax) for ax in ("x", "y")] + [0.0]
            norm = math.sqrt(sum(x * x for x in d))
            direction = tuple(x / norm for x in d)
        elif kind in ("lp", "lp1"):
            # Away from the bonded neighbours (within 1.8 angstrom), as the lone-pair direction of a
            # run is found: the sum of the unit vectors from each neighbour to A.
            pa = atoms[a - 1][2]
            d = [0.0, 0.0, 0.0]
            for q, (_, _, pb) in enumerate(atoms):
                v = [pa[i] - pb[i] for i in range(3)]
                r = math.sqrt(sum(x * x for x in v))
                if q != a - 1 and r < 1.8:
                    d = [d[i] + v[i] / r for i in range(3)]
            norm = math.sqrt(sum(x * x for x in d))
            direction = tuple(x / norm for x in d)
        cards.append("'%s' 2" % key)
        cards.append("%d %d" % (a, b_atom if kind == "sigma" else 0))
        cards.append("%d" % (k + 1))
        if direction is not None:
            cards.append("%.10f %.10f %.10f" % direction)
    return ["$LMOLIBGEN"] + cards + [""]

def build(root, outdir, basis):
    limit = BASES[basis][2]
    parts = []
    with tempfile.TemporaryDirectory(prefix="korvid-vbolib-") as work:
        for name, atoms, entries, *kind in MOLECULES:
            if limit is not None and max(z for _, z, _ in atoms) > limit:
                continue
            if kind and len(kind[0]) > 2 and basis in kind[0][2]:
                continue
            job = "%s_%s" % (name, basis.lower().replace("-", ""))
            first = run(root, work, job + "_lmo", deck(name, atoms, basis, [], *kind))
            libgen = pick(name, atoms, entries, first)
            run(root, work, job, deck(name, atoms, basis, libgen, *kind))
            parts.append(open(os.path.join(work, job + ".V89")).read())
    with open(os.path.join(outdir, "VBOLIB" + basis), "w") as f:
        f.write("".join(parts))

def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root, outdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for basis in sys.argv[3:] or list(BASES):
        build(root, outdir, basis)

main()
