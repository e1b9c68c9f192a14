#!/usr/bin/env python3
"""Writes the Ewald lattice decks: ions as fragments (a charge of +-1 on the first of three
points, the other two only position the fragment) in cubic boxes, bohr geometries.

usage: efp_ewald_gen.py DIR   (writes DIR/efp_ewald_*.inp; run when the decks are to change)
"""
import math
import sys

BOHR_PER_ANGSTROM = 1.8897259877218677

POTENTIALS = """ $CATION
SINGLE POSITIVE CHARGE
COORDINATES
 A1 0.0 0.0 0.0 22.98977 0.0
 A2 0.5 0.0 0.0 0.0 0.0
 A3 0.0 0.5 0.0 0.0 0.0
STOP
MONOPOLES
 A1 1.0 0.0
 A2 0.0 0.0
 A3 0.0 0.0
STOP
 $END
 $ANION
SINGLE NEGATIVE CHARGE
COORDINATES
 A1 0.0 0.0 0.0 35.45 0.0
 A2 0.5 0.0 0.0 0.0 0.0
 A3 0.0 0.5 0.0 0.0 0.0
STOP
MONOPOLES
 A1 -1.0 0.0
 A2 0.0 0.0
 A3 0.0 0.0
STOP
 $END
"""


POLSITE = """ $POLSITE
ONE ISOTROPIC POLARISABLE POINT (ALPHA 3 BOHR**3), NO CHARGE
COORDINATES
 A1 0.0 0.0 0.0 1.0 0.0
 A2 0.5 0.0 0.0 0.0 0.0
 A3 0.0 0.5 0.0 0.0 0.0
STOP
MONOPOLES
 A1 0.0 0.0
 A2 0.0 0.0
 A3 0.0 0.0
STOP
POLARIZABLE POINTS
 P1 0.0 0.0 0.0
 3.0 3.0 3.0 0.0 0.0 0.0 0.0 0.0 0.0
STOP
 $END
"""


def angstrom(bohr):
    return "%.11f" % (bohr / BOHR_PER_ANGSTROM)


def deck(title, box, ions, ewald, extra_contrl="", efrag_extra="", waters=(), polsites=()):
    """ions: (charge sign, x, y, z) in bohr; box in bohr; waters: oxygen positions of built-in
    H2ORHF fragments; polsites: positions of POLSITE fragments."""
    b = angstrom(box)
    lines = ["! " + title,
             " $CONTRL RUNTYP=ENERGY COORD=FRAGONLY UNITS=BOHR%s $END" % extra_contrl,
             " $EWALD %s $END" % ewald,
             " $EFRAG",
             # The cut-offs at the box length: the minimum image takes every pair once. The ions
             # have no fitted repulsion to read (NOEXREP).
             "COORD=CART XBOX=%s YBOX=%s ZBOX=%s >" % (b, b, b),
             "XCUT=%s YCUT=%s ZCUT=%s NOEXREP%s" % (b, b, b, efrag_extra)]
    for s, x, y, z in ions:
        lines.append("FRAGNAME=" + ("CATION" if s > 0 else "ANION"))
        lines.append(" A1 %.10f %.10f %.10f" % (x, y, z))
        lines.append(" A2 %.10f %.10f %.10f" % (x + 0.5, y, z))
        lines.append(" A3 %.10f %.10f %.10f" % (x, y + 0.5, z))
    for x, y, z in polsites:
        lines += ["FRAGNAME=POLSITE", " A1 %.10f %.10f %.10f" % (x, y, z), " A2 %.10f %.10f %.10f" % (x + 0.5, y, z),
                  " A3 %.10f %.10f %.10f" % (x, y + 0.5, z)]
    for x, y, z in waters:
        lines += ["FRAGNAME=H2ORHF", " O1 %.10f %.10f %.10f" % (x, y, z), " H2 %.10f %.10f %.10f" % (x + 1.43, y, z + 1.1),
                  " H3 %.10f %.10f %.10f" % (x - 1.43, y, z + 1.1)]
    lines.append(" $END")
    return "\n".join(lines) + "\n" + (POTENTIALS if ions else "") + (POLSITE if polsites else "")


def rock_salt(a, n=1):
    """Conventional cells of side a, n per axis: ions on the simple cubic lattice of a/2."""
    h = a / 2
    return [(1 if (i + j + k) % 2 == 0 else -1, i * h, j * h, k * h)
            for k in range(2 * n) for j in range(2 * n) for i in range(2 * n)]


def caesium_chloride(a, n):
    """Simple cubic cells of side a, n per axis: a cation at each corner, an anion at the centre."""
    out = []
    for k in range(n):
        for j in range(n):
            for i in range(n):
                out.append((1, i * a, j * a, k * a))
                out.append((-1, (i + 0.5) * a, (j + 0.5) * a, (k + 0.5) * a))
    return out


def zinc_blende(a):
    fcc = [(0, 0, 0), (0, 0.5, 0.5), (0.5, 0, 0.5), (0.5, 0.5, 0)]
    return [(1, x * a, y * a, z * a) for x, y, z in fcc] + \
           [(-1, (x + 0.25) * a, (y + 0.25) * a, (z + 0.25) * a) for x, y, z in fcc]


POL_OFF = (2.3, 2.1, 1.7)

# Ions of the rock-salt cell moved off their sites (index: displacement in bohr).
DISPLACED = {0: (0.3, -0.2, 0.1), 5: (-0.15, 0.25, 0.2)}


def displaced_rock_salt():
    ions = rock_salt(8.0)
    for i, (dx, dy, dz) in DISPLACED.items():
        s, x, y, z = ions[i]
        ions[i] = (s, x + dx, y + dy, z + dz)
    return ions


def main():
    d = sys.argv[1]
    lv = "IFEWLD=.TRUE. LEVEL=1 KMAX=16 BETA=%s"
    nacl = rock_salt(8.0)
    decks = {
        "efp_ewald_nacl": deck("Rock salt: one conventional cell of 8 bohr, eight ions", 8.0, rock_salt(8.0),
                               lv % "1.25"),
        "efp_ewald_cscl": deck("Caesium chloride: 2x2x2 cells of 4 bohr in a box of 8 bohr, sixteen ions", 8.0,
                               caesium_chloride(4.0, 2), lv % "1.25"),
        "efp_ewald_zns": deck("Zinc blende: one conventional cell of 8 bohr, eight ions", 8.0, zinc_blende(8.0),
                              lv % "1.25"),
        "efp_ewald_nacl222": deck("Rock salt: 2x2x2 conventional cells of 8 bohr, sixty-four ions", 16.0,
                                  rock_salt(8.0, 2), lv % "0.625"),
    }
    decks["efp_ewald_grad"] = deck("Rock salt with two ions moved off their sites: the gradient of the Ewald energy", 8.0,
                                   displaced_rock_salt(), lv % "1.25", extra_contrl=" RUNTYP=GRADIENT").replace(
        "RUNTYP=ENERGY ", "")
    # A polarisable point among the ions, its dipole in Ewald fields: at the tetrahedral hole
    # (no field by symmetry) and off it.
    pl = "IFEWLD=.TRUE. LEVEL=2 KMAX=16 BETA=1.25 EWLDPL=.TRUE."
    decks["efp_ewald_pol_hole"] = deck("A polarisable point at the tetrahedral hole of rock salt", 8.0, nacl, pl,
                                       polsites=[(2.0, 2.0, 2.0)])
    decks["efp_ewald_pol_off"] = deck("A polarisable point off the tetrahedral hole of rock salt", 8.0, nacl, pl,
                                      polsites=[POL_OFF])
    # Refusals: too many vectors, a level the sums do not have, a group the reader cannot read,
    # sums without a box.
    decks["efp_ewald_err_kmax"] = deck("KMAX=17 asks for more vectors than are kept", 8.0, nacl,
                                       "IFEWLD=.TRUE. KMAX=17")
    decks["efp_ewald_err_level"] = deck("LEVEL=4: the sums stop at charge-quadrupole", 8.0, nacl,
                                        "IFEWLD=.TRUE. LEVEL=4")
    decks["efp_ewald_err_group"] = deck("An unknown keyword in $EWALD", 8.0, nacl, "IFEWLD=.TRUE. KVEC=3")
    nobox = deck("Ewald sums asked for without the periodic box", 8.0, nacl, "IFEWLD=.TRUE.")
    decks["efp_ewald_err_nobox"] = "\n".join(l for l in nobox.split("\n")
                                             if not l.startswith(("COORD=CART XBOX", "XCUT"))).replace(
        " $EFRAG\n", " $EFRAG\nCOORD=CART\n")
    grad = deck("The gradient of a polarisable point off the hole of rock salt, its dipole in Ewald fields", 8.0,
                nacl, pl, polsites=[POL_OFF], extra_contrl=" RUNTYP=GRADIENT")
    decks["efp_ewald_pol_grad"] = grad.replace("RUNTYP=ENERGY ", "")
    # The polarisable point on a charged point of its own fragment: its excluded field divides
    # by the distance.
    decks["efp_ewald_err_ownpoint"] = deck("A polarisable point on a charge of its own fragment", 8.0, nacl, pl,
                                           polsites=[POL_OFF]).replace(
        "MONOPOLES\n A1 0.0 0.0\n A2 0.0 0.0", "MONOPOLES\n A1 0.5 0.0\n A2 -0.5 0.0")
    for name, text in decks.items():
        with open("%s/%s.inp" % (d, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
