#!/usr/bin/python3
"""Writes an Amber-style parameter file for alkanes and alcohols from the force-field XML of
Debian's OpenMM 7.7 package (python3-simtk): bond stretching, angle bending and torsions of the
atom classes CT, HC, H1, OH and HO, converted to the package's units.

usage: openmm_amber_prm.py [--nonbonded] [XML] > amber_alkanol.prm
The XML defaults to amber99sb.xml of the installed package. With --nonbonded the file also gets
the van der Waals radius and depth of every class and the partial charge of every type, taken
from the NonbondedForce entries of the OpenMM types in NONBONDED_TYPES (alanine CB/HB for the
alkyl CT/HC, serine CB/HB/OG/HG for the alcohol), and a type 6 (class CT) for the carbon next to
oxygen: an R-min radius is sigma 2^(1/6) / 2 in Angstrom, a depth epsilon / 4.184.

Conversions (kJ/mol to kcal/mol by 4.184): a harmonic bond 0.5 k (r - r0)^2 with k in kJ/mol/nm^2
is a bond term with K(S) = 0.5 k / 4.184 / 100 per square Angstrom; a harmonic angle
0.5 k (theta - theta0)^2 with k per square radian is an angle term with K(B) = 0.5 k / 4.184 (the
package's default angle unit takes degrees to radians); a periodic torsion k (1 + cos(n phi - delta))
is the Fourier term of fold n with amplitude k / 4.184 and phase delta in degrees. Parameter lines
are read in 80 columns, so every record is written within them. A torsion is
given the first XML entry that names all four classes, else the first one that matches with
wildcards, as OpenMM chooses.
"""
import itertools
import math
import os
import sys
import xml.etree.ElementTree as ET

CLASSES = [("CT", 1, "CT", "Alkyl sp3 carbon", 6, 12.011, 4),
           ("HC", 2, "HC", "H on aliphatic C", 1, 1.008, 1),
           ("H1", 3, "H1", "H on C next to O", 1, 1.008, 1),
           ("OH", 4, "OH", "Hydroxyl oxygen", 8, 15.999, 2),
           ("HO", 5, "HO", "Hydroxyl hydrogen", 1, 1.008, 1)]
KCAL = 4.184
# package type: (OpenMM type, class, description) of the --nonbonded records
NONBONDED_TYPES = {1: ("4", "CT"), 2: ("5", "HC"), 3: ("294", "H1"), 4: ("295", "OH"), 5: ("296", "HO"),
                   6: ("293", "CT")}


def main():
    args = sys.argv[1:]
    nonbonded = "--nonbonded" in args
    args = [a for a in args if a != "--nonbonded"]
    xml = args[0] if args else os.path.join("/usr/lib/python3/dist-packages/openmm/app/data", "amber99sb.xml")
    root = ET.parse(xml).getroot()
    num = {c[0]: c[1] for c in CLASSES}
    names = set(num)
    out = []
    out.append("ECHO  Amber-style alkane and alcohol parameters from OpenMM 7.7 %s" % os.path.basename(xml))
    out.append("ECHO  (written by mm/tools/openmm_amber_prm.py; %s)" %
               ("bonded and non-bonded terms" if nonbonded else "bonded terms only"))
    out.append("FORCEFIELD AMBER99SB-ALKANOL")
    for cls, n, sym, desc, z, mass, val in CLASSES:
        out.append('ATOM    %3d  %3d    %-3s   "%-20s"  %2d  %8.3f  %d' % (n, n, sym, desc, z, mass, val))
    if nonbonded:
        out.append('ATOM    %3d  %3d    %-3s   "%-20s"  %2d  %8.3f  %d' % (6, 1, "CT", "Alkyl C next to O", 6, 12.011, 4))
        nb = {a.get("type"): a for a in root.find("NonbondedForce").iter("Atom")}
        done = set()
        for t, (otype, cls) in sorted(NONBONDED_TYPES.items()):
            if cls in done:
                continue
            done.add(cls)
            a = nb[otype]
            out.append("VDW     %3d        %12.8f  %12.8f" % (num[cls], 10 * float(a.get("sigma")) * 2 ** (1 / 6) / 2,
                                                           float(a.get("epsilon")) / KCAL))
        for t, (otype, cls) in sorted(NONBONDED_TYPES.items()):
            out.append("CHARGE  %3d        %10.4f" % (t, float(nb[otype].get("charge"))))
    bonds = {}
    for b in root.find("HarmonicBondForce"):
        a, c = b.get("class1"), b.get("class2")
        if a in names and c in names:
            bonds[frozenset((a, c))] = (float(b.get("k")), float(b.get("length")))
            out.append("BOND    %3d  %3d        %10.4f  %8.4f" % (num[a], num[c], 0.5 * float(b.get("k")) / KCAL / 100,
                                                                  10 * float(b.get("length"))))
    for g in root.find("HarmonicAngleForce"):
        a, b, c = g.get("class1"), g.get("class2"), g.get("class3")
        if {a, b, c} <= names:
            out.append("ANGLE   %3d  %3d  %3d   %10.4f  %9.4f" % (num[a], num[b], num[c], 0.5 * float(g.get("k")) / KCAL,
                                                                math.degrees(float(g.get("angle")))))
    propers = list(root.find("PeriodicTorsionForce").iter("Proper"))

    def terms(p):
        t = []
        for i in itertools.count(1):
            if p.get("periodicity%d" % i) is None:
                return t
            t.append((float(p.get("k%d" % i)) / KCAL, math.degrees(float(p.get("phase%d" % i))),
                      int(p.get("periodicity%d" % i))))

    def match(p, q):
        cl = [p.get("class%d" % i) for i in range(1, 5)]
        fits = lambda order: all(c == "" or c == x for c, x in zip(cl, order))
        return fits(q) or fits(q[::-1]), "" in cl

    seen = set()
    for q in itertools.product(sorted(names), repeat=4):
        if not all(frozenset(q[i:i + 2]) in bonds for i in range(3)):
            continue
        canon = min(q, q[::-1])
        if canon in seen:
            continue
        seen.add(canon)
        best = None
        for p in propers:
            ok, wild = match(p, q)
            if ok and not wild:
                best = p
                break
            if ok and best is None:
                best = p
        if best is None:
            continue
        groups = "  ".join("%.4f %.1f %d" % t for t in terms(best))
        line = "TORSION %3d %3d %3d %3d   %s" % (num[q[0]], num[q[1]], num[q[2]], num[q[3]], groups)
        if len(line) > 80:
            sys.exit("a torsion record does not fit the 80 columns of a parameter line: " + line)
        out.append(line)
    print("\n".join(out))


if __name__ == "__main__":
    main()
