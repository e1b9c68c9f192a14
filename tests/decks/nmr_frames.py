#!/usr/bin/env python3
"""nmr_frames.py ROOT BUILD: the total shielding tensors of water do not depend on the frame.

Runs the C1 water deck of RUNTYP=NMR, the same molecule translated by a few bohr, turned by 90
degrees about x, given in C2v, and by the two other integral strategies, and compares the printed
total tensors (and, where the run prints them, the diamagnetic and paramagnetic terms with their
sum): translated and by another strategy, every component equal; turned, the components
of R sigma R^T; in C2v, the same isotropic values and anisotropies (the atoms may be numbered
otherwise). Printed values carry four decimals: two roundings apart by at most 1e-4.
The traced H2 deck (TEDBG, the term-by-term engine) by each strategy against the same deck
untraced: every component equal.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT, BUILD = sys.argv[1], sys.argv[2]
DECKS = os.path.join(ROOT, "tests", "decks")
TOL = 1.0001e-4
NUM = r"(-?\d+\.\d+)"


def tensors(text):
    """Atom number -> (name, 3x3 total tensor, isotropic value, anisotropy)."""
    start = text.index("GIAO CHEMICAL SHIELDING TENSOR (PPM):")
    lines = text[start:].split("\n")
    out = {}
    for k, line in enumerate(lines):
        m = re.match(r"^\s+(\d+)\s+(\S+)\s+X" + (r"\s+" + NUM) * 3 + r"\s*$", line)
        if not m:
            continue
        rows = [[float(m.group(i)) for i in (3, 4, 5)]]
        for r, letter in ((1, "Y"), (2, "Z")):
            mm = re.match(r"^\s+" + letter + (r"\s+" + NUM) * 3 + r"\s*$", lines[k + r])
            rows.append([float(mm.group(i)) for i in (1, 2, 3)])
        iso = float(lines[k + 3].split()[0])
        aniso = float(re.search(NUM, lines[k + 5]).group(1))
        out[int(m.group(1))] = (m.group(2), rows, iso, aniso)
    return out


def term(text, word):
    """Atom number -> 3x3 tensor of the printed "DIAMAGNETIC" or "PARAMAGNETIC" term."""
    start = text.index('"%s" TERM OF SHIELDING TENSOR (PPM):' % word)
    lines = text[start:].split("\n")
    out = {}
    for k, line in enumerate(lines):
        if "GIAO CHEMICAL SHIELDING TENSOR" in line or (k > 0 and "TERM OF SHIELDING TENSOR" in line):
            break
        m = re.match(r"^\s+(\d+)\s+(\S+)\s+X" + (r"\s+" + NUM) * 3 + r"\s*$", line)
        if m:
            rows = [[float(m.group(i)) for i in (3, 4, 5)]]
            for r in (1, 2):
                rows.append([float(x) for x in lines[k + r].split()[1:4]])
            out[int(m.group(1))] = rows
    return out


def run(name, text, work):
    path = os.path.join(work, name + ".inp")
    with open(path, "w") as f:
        f.write(text)
    env = dict(os.environ, KORVID_NO_BUILD="1", KORVID_BUILD=BUILD)
    res = subprocess.run([os.path.join(ROOT, "korvid-run"), path, "1"], cwd=work, env=env,
                         capture_output=True, text=True)
    if res.returncode != 0 or "..... DONE WITH NMR SHIELDINGS ....." not in res.stdout:
        print("FAIL: %s did not finish (status %d)" % (name, res.returncode))
        print(res.stdout[-3000:], res.stderr[-2000:])
        sys.exit(1)
    if "TERM OF SHIELDING TENSOR" in res.stdout:
        return tensors(res.stdout), term(res.stdout, "DIAMAGNETIC"), term(res.stdout, "PARAMAGNETIC")
    return tensors(res.stdout)


def main():
    base = open(os.path.join(DECKS, "nmr_water_inmem.inp")).read()
    h1, h2 = "H 1.0 0.0  1.430522676972 1.109269235644", "H 1.0 0.0 -1.430522676972 1.109269235644"
    assert h1 in base and h2 in base
    shift = (1.5, -2.0, 0.7)
    moved = base.replace("O 8.0 0.0 0.0 0.0", "O 8.0 %.12f %.12f %.12f" % shift)
    moved = moved.replace(h1, "H 1.0 %.12f %.12f %.12f" % (shift[0], shift[1] + 1.430522676972, shift[2] + 1.109269235644))
    moved = moved.replace(h2, "H 1.0 %.12f %.12f %.12f" % (shift[0], shift[1] - 1.430522676972, shift[2] + 1.109269235644))
    # 90 degrees about x: (x, y, z) -> (x, -z, y).
    turned = base.replace(h1, "H 1.0 0.0 -1.109269235644 1.430522676972").replace(h2, "H 1.0 0.0 -1.109269235644 -1.430522676972")
    fail = False
    with tempfile.TemporaryDirectory(prefix="korvid-nmr-frames.") as work:
        ref = run("base", base, work)
        others = {
            "translated": run("moved", moved, work),
            "out-of-memory": None,
            "six-pass": run("six", open(os.path.join(DECKS, "nmr_water_six.inp")).read(), work),
        }
        oom, dia, para = run("oom", open(os.path.join(DECKS, "nmr_water.inp")).read(), work)
        others["out-of-memory"] = oom
        rot = run("turned", turned, work)
        c2v = run("c2v", open(os.path.join(DECKS, "nmr_water_c2v.inp")).read(), work)
        deck = open(os.path.join(DECKS, "nmr_h2_tedbg.inp")).read()
        assert " ANGINT=.FALSE. TEDBG=.TRUE." in deck
        h2_plain = run("h2plain", deck.replace(" TEDBG=.TRUE.", ""), work)
        traced = {
            "traced six-pass": run("h2six", deck, work),
            "traced in-memory": run("h2inmem", deck.replace(" ANGINT=.FALSE.", " INMEM=.TRUE."), work),
            "traced out-of-memory": run("h2oom", deck.replace(" ANGINT=.FALSE.", ""), work),
        }
    for what, got in traced.items():
        if len(got) != 2:
            print("FAIL: %s: expected two atoms, found %d" % (what, len(got)))
            fail = True
        for atom, (name, t, _, _) in h2_plain.items():
            for a in range(3):
                for b in range(3):
                    if abs(got[atom][1][a][b] - t[a][b]) > TOL:
                        print("FAIL: %s atom %d component %d%d: %.4f, untraced %.4f"
                              % (what, atom, a, b, got[atom][1][a][b], t[a][b]))
                        fail = True
    for what, got in others.items():
        for atom, (name, t, _, _) in ref.items():
            for a in range(3):
                for b in range(3):
                    if abs(got[atom][1][a][b] - t[a][b]) > TOL:
                        print("FAIL: %s atom %d component %d%d: %.4f, C1 %.4f" % (what, atom, a, b, got[atom][1][a][b], t[a][b]))
                        fail = True
    # The two printed terms add up to the total.
    for atom, (name, t, _, _) in oom.items():
        for a in range(3):
            for b in range(3):
                if abs(dia[atom][a][b] + para[atom][a][b] - t[a][b]) > 1.5001e-4:
                    print("FAIL: dia + para atom %d component %d%d: %.4f + %.4f, total %.4f"
                          % (atom, a, b, dia[atom][a][b], para[atom][a][b], t[a][b]))
                    fail = True
    R = [[1, 0, 0], [0, 0, -1], [0, 1, 0]]
    for atom, (name, t, _, _) in ref.items():
        want = [[sum(R[a][i] * t[i][j] * R[b][j] for i in range(3) for j in range(3)) for b in range(3)] for a in range(3)]
        for a in range(3):
            for b in range(3):
                if abs(rot[atom][1][a][b] - want[a][b]) > TOL:
                    print("FAIL: turned atom %d component %d%d: %.4f, want %.4f" % (atom, a, b, rot[atom][1][a][b], want[a][b]))
                    fail = True
    def summary(ts):
        return sorted((v[0], v[2], v[3]) for v in ts.values())
    for (n1, i1, a1), (n2, i2, a2) in zip(summary(ref), summary(c2v)):
        if n1 != n2 or abs(i1 - i2) > TOL or abs(a1 - a2) > TOL:
            print("FAIL: C2v %s iso %.4f aniso %.4f, C1 %s iso %.4f aniso %.4f" % (n2, i2, a2, n1, i1, a1))
            fail = True
    if len(ref) != 3 or len(c2v) != 3:
        print("FAIL: expected three atoms, found %d and %d" % (len(ref), len(c2v)))
        fail = True
    print("FAIL" if fail else "all frames agree")
    sys.exit(1 if fail else 0)


main()
