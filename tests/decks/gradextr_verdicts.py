"""What the SR walks of gradextr_hcn_turning and gradextr_water_bifurcation say about their
critical points, checked against the paths themselves.

  gradextr_verdicts.py moved DECK OUT.inp   the deck with every coordinate moved by 1e-6 bohr
  gradextr_verdicts.py check DIR            judge DIR/*.out

A turning point of a gradient extremal is where its tangent becomes normal to the gradient: the
energy along the path has an extremum there. At a bifurcation the critical mode carries no
gradient component (for water's symmetric stretch it is the antisymmetric one), so the path and
the estimated point keep their symmetry while the geometries displaced along that mode lose it,
and the energy goes on rising. A start moved by 1e-6 bohr must give the same verdicts and the same
alphas: the walks must not hang on rounding."""
import math
import re
import sys

VERDICT = re.compile(r" (GE IS CHANGING INDEX|ZERO OF ALPHA FOUND|ROOT FINDING FAILED|VALUE OF BETA"
                     r"|OVERLAP INDICATES|OVERLAP IS INCONCLUSIVE|POSSIBLE CROSSING GE)")
CYCLE = re.compile(r"^ CYCLE\s+(\d+) ENERGY\s+(-?\d+\.\d+) GNORM")
SINTER = re.compile(r"^ SINTER =\s*(-?\d+\.\d+) ALPHA =\s*(-?\d+\.\d+) BETA =\s*(-?\d+\.\d+)")


def moved(deck, out):
    lines = open(deck).read().split("\n")
    inside, atom = False, 0
    pattern = ((1, -1, 0), (0, 1, -1), (-1, 0, 1))
    for i, line in enumerate(lines):
        f = line.split()
        if line.strip().startswith("$DATA"):
            inside, skip = True, 2
            continue
        if inside and skip:
            skip -= 1
            continue
        if inside and line.strip().startswith("$END"):
            inside = False
        elif inside and len(f) == 5:
            # A different move for each atom, so the shape changes, not only the position.
            xyz = [float(v) + 1e-6 * pattern[atom % 3][k] for k, v in enumerate(f[2:])]
            lines[i] = "%s %s %.10f %.10f %.10f" % (f[0], f[1], *xyz)
            atom += 1
    open(out, "w").write("\n".join(lines))


def walk(path):
    """Cycle energies, the index-change events and every geometry table of one output."""
    energies, events, tables = {}, [], []
    lines = open(path).read().split("\n")
    cycle = 0
    for i, line in enumerate(lines):
        m = CYCLE.match(line)
        if m:
            cycle = int(m.group(1))
            energies[cycle] = float(m.group(2))
        elif line.startswith(" GE IS CHANGING INDEX"):
            events.append({"cycle": cycle, "sinter": [], "said": []})
        elif events and SINTER.match(line):
            events[-1]["sinter"].append(tuple(float(v) for v in SINTER.match(line).groups()))
        if events and VERDICT.match(line):
            events[-1]["said"].append(line.strip())
        if "COORDINATES OF" in line and "ATOMS ARE (ANGS)" in line:
            # The atom rows under the heading (on several processes a warning line written by
            # another process may fall among them).
            atoms = []
            for row in lines[i + 3:i + 8]:
                f = row.split()
                if len(f) == 5 and f[0].isalpha() and len(atoms) < 3:
                    atoms.append([float(v) for v in f[2:5]])
            label = lines[i - 1].strip() if i > 0 else ""
            tables.append((label, atoms))
    return energies, events, tables


def oh(atoms):
    return [math.dist(atoms[0], atoms[k]) for k in (1, 2)]


def check(d):
    bad = []
    def need(ok, what):
        if not ok:
            bad.append(what)
    # HCN: two turning points, each next to a turn of the path energy.
    e, ev, _ = walk(d + "/gradextr_hcn_turning.out")
    need(len(ev) == 2, "hcn: %d index changes, expected 2" % len(ev))
    kinds = []
    for k in ev:
        need(any("TURNING POINT" in s and s.startswith("VALUE OF BETA") for s in k["said"]),
             "hcn: no beta verdict 'turning point' after cycle %d" % k["cycle"])
        s = k["sinter"][-1][0]
        p = k["cycle"] - 1 if s < 0.5 else k["cycle"]
        if not all(q in e for q in (p - 1, p, p + 1)):
            bad.append("hcn: no energies around path point %d" % p)
            continue
        rise, fall = e[p] - e[p - 1], e[p + 1] - e[p]
        need(rise * fall < 0, "hcn: the energy does not turn at point %d next to the turning point"
             " of cycle %d (%.8f %.8f %.8f)" % (p, k["cycle"], e[p - 1], e[p], e[p + 1]))
        kinds.append("max" if rise > 0 else "min")
    need(kinds == ["max", "min"], "hcn: path energy extrema %s, expected a maximum then a minimum" % kinds)
    # Water: a symmetry-breaking bifurcation on a C2v path.
    e, ev, tables = walk(d + "/gradextr_water_bifurcation.out")
    need(len(ev) == 1, "water: %d index changes, expected 1" % len(ev))
    if ev:
        k = ev[0]
        need("VALUE OF BETA INDICATE A GE BIFURCATION POINT" in k["said"], "water: no beta verdict 'bifurcation'")
        need(abs(k["sinter"][-1][2]) < 1e-6, "water: beta %g at the bifurcation" % k["sinter"][-1][2])
        s = k["sinter"][-1][0]
        p = k["cycle"] - 1 if s < 0.5 else k["cycle"]
        if all(q in e for q in (p - 1, p, p + 1)):
            need((e[p] - e[p - 1]) * (e[p + 1] - e[p]) > 0, "water: the path energy turns at the bifurcation")
        else:
            bad.append("water: no energies around path point %d" % p)
    crossing = [t for t in tables if t[0].startswith("POSSIBLE CROSSING GE")]
    need(len(crossing) == 2, "water: %d displaced geometries, expected 2" % len(crossing))
    for label, atoms in tables:
        r = oh(atoms)
        if label.startswith("POSSIBLE CROSSING GE"):
            need(abs(r[0] - r[1]) > 1e-3, "water: %s keeps the two OH bonds equal" % label)
        else:
            need(abs(r[0] - r[1]) < 1e-6 and abs(atoms[0][1]) < 1e-6,
                 "water: a path geometry is not C2v (OH %.8f %.8f)" % tuple(r))
    if len(crossing) == 2:
        a, b = oh(crossing[0][1]), oh(crossing[1][1])
        need(abs(a[0] - b[1]) < 1e-6 and abs(a[1] - b[0]) < 1e-6,
             "water: the two displaced geometries are not mirror images")
    # Moved starts: the same verdicts, the same interpolation.
    for name in ("gradextr_hcn_turning", "gradextr_water_bifurcation"):
        _, ev0, _ = walk("%s/%s.out" % (d, name))
        _, ev1, _ = walk("%s/%s_moved.out" % (d, name))
        need([k["said"] for k in ev0] == [k["said"] for k in ev1],
             "%s: a start moved by 1e-6 bohr gives other verdicts" % name)
        for k0, k1 in zip(ev0, ev1):
            need(len(k0["sinter"]) == len(k1["sinter"]) and all(
                abs(a[1] - b[1]) < 5e-6 for a, b in zip(k0["sinter"], k1["sinter"])),
                "%s: a start moved by 1e-6 bohr interpolates otherwise" % name)
    for b in bad:
        print("FAIL:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "moved":
        moved(sys.argv[2], sys.argv[3])
    else:
        sys.exit(check(sys.argv[2]))
