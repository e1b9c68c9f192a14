#!/usr/bin/env python3
"""Decks and checks of efp_ewald_water_pol.sh: two H2ORHF waters in a cubic box of 10 bohr, one
across the face x = 0, so that some of their point pairs lie nearer at another image than the one
of the fragment centres; charges and dipoles in Ewald sums with the induced dipoles in Ewald
fields (LEVEL=2, EWLDPL). A converged lattice sum does not depend on BETA, and the gradient is the
derivative of the energy.
  python3 efp_ewald_water_pol.py decks       writes grad.inp (RUNTYP=GRADIENT, BETA=0.8), beta.inp
                                             (the energy at BETA=1.0) and the displaced energy decks
                                             d_*.inp (BETA=0.8), prints every name
  python3 efp_ewald_water_pol.py check DIR   compares grad.out with beta.out and the differences
The first water's TOTALS is the difference of energies with its three $EFRAG points translated by
+-h, its TORQUE that of energies with them turned by +-h rad about a laboratory axis through its
centre of mass (O 15.99491, H 1.007825).
"""
import math
import re
import sys

H = 1.0e-3  # bohr, and rad
TOL = 1.0e-6  # Eh/bohr, Eh/rad
BOX_A = "5.2917721067"
MASS = (15.99491, 1.007825, 1.007825)
# The waters' own geometry (H at (+-1.431042, 0, 1.064661) bohr from O), so that the three points
# place them exactly and their centre of mass is that of the points.
OH = (1.431042, 0.0, 1.064661)
WATERS = [[o, (o[0] + OH[0], o[1], o[2] + OH[2]), (o[0] - OH[0], o[1], o[2] + OH[2])]
          for o in ((1.0, 1.5, 2.0), (6.2, 1.1, 3.1))]


def deck(waters, runtyp, beta):
    lines = ["! Two H2ORHF waters across a face of the box, LEVEL=2 and EWLDPL",
             " $CONTRL RUNTYP=%s COORD=FRAGONLY UNITS=BOHR $END" % runtyp,
             " $EWALD IFEWLD=.TRUE. LEVEL=2 KMAX=16 BETA=%s EWLDPL=.TRUE. $END" % beta,
             " $EFRAG",
             "COORD=CART XBOX=%s YBOX=%s ZBOX=%s >" % (BOX_A, BOX_A, BOX_A),
             "XCUT=%s YCUT=%s ZCUT=%s NOEXREP" % (BOX_A, BOX_A, BOX_A)]
    for w in waters:
        lines.append("FRAGNAME=H2ORHF")
        for name, x in zip(("O1", "H2", "H3"), w):
            lines.append(" %s %.12f %.12f %.12f" % ((name,) + tuple(x)))
    lines.append(" $END")
    return "\n".join(lines) + "\n"


def turned(points, axis, angle):
    m = sum(MASS)
    c = [sum(MASS[k] * points[k][a] for k in range(3)) / m for a in range(3)]
    i, j = (axis + 1) % 3, (axis + 2) % 3
    co, si = math.cos(angle), math.sin(angle)
    out = []
    for p in points:
        d = [p[a] - c[a] for a in range(3)]
        e = list(d)
        e[i] = co * d[i] - si * d[j]
        e[j] = si * d[i] + co * d[j]
        out.append(tuple(c[a] + e[a] for a in range(3)))
    return out


def displaced():
    out = {}
    for kind in ("move", "turn"):
        for axis in range(3):
            for sign, tag in ((1, "p"), (-1, "m")):
                w0 = WATERS[0]
                if kind == "move":
                    w = [tuple(p[a] + (sign * H if a == axis else 0.0) for a in range(3)) for p in w0]
                else:
                    w = turned(w0, axis, sign * H)
                out["d_%s%d%s" % (kind, axis, tag)] = [w, WATERS[1]]
    return out


def decks():
    names = ["grad", "beta"]
    with open("grad.inp", "w") as f:
        f.write(deck(WATERS, "GRADIENT", "0.8"))
    with open("beta.inp", "w") as f:
        f.write(deck(WATERS, "ENERGY", "1.0"))
    for name, w in displaced().items():
        with open(name + ".inp", "w") as f:
            f.write(deck(w, "ENERGY", "0.8"))
        names.append(name)
    print(" ".join(names))


def energy(path):
    with open(path) as f:
        m = re.findall(r"FINAL EFP ENERGY\s+=\s+(\S+)", f.read())
    return float(m[-1])


def gradient(path):
    """TOTALS and TORQUE of the first fragment."""
    with open(path) as f:
        text = f.read()
    t = re.search(r"TOTALS\s+(\S+)\s+(\S+)\s+(\S+)", text)
    q = re.search(r"TORQUE\s+(\S+)\s+(\S+)\s+(\S+)", text)
    return [float(x) for x in t.groups()], [float(x) for x in q.groups()]


def check(d):
    bad = 0
    e8, e10 = energy(d + "/grad.out"), energy(d + "/beta.out")
    if abs(e8 - e10) > 1.0e-8:
        print("FAIL: energy at BETA=0.8 %.10f, at BETA=1.0 %.10f" % (e8, e10))
        bad = 1
    else:
        print("ok   energy %.10f at BETA=0.8 and 1.0 within %.1e" % (e8, abs(e8 - e10)))
    tot, tor = gradient(d + "/grad.out")
    for kind, got in (("move", tot), ("turn", tor)):
        for axis in range(3):
            fd = (energy("%s/d_%s%dp.out" % (d, kind, axis)) - energy("%s/d_%s%dm.out" % (d, kind, axis))) / (2 * H)
            ok = abs(fd - got[axis]) <= TOL
            print("%s %s %d: analytic %.9f, central difference %.9f" % ("ok  " if ok else "FAIL:", kind, axis,
                                                                       got[axis], fd))
            bad = bad or not ok
    return bad


if __name__ == "__main__":
    if sys.argv[1] == "decks":
        decks()
    else:
        sys.exit(check(sys.argv[2]))
