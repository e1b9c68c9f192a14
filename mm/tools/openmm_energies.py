#!/usr/bin/python3
"""Bond-stretching, angle-bending and torsion energies of a fixture structure from OpenMM 7.7
(Debian's python3-simtk) with its own amber99sb.xml: OpenMM assigns the parameters from the
atom types of a residue template made here for the structure and evaluates each force on the
Reference platform. Energies are printed in kcal/mol (kJ/mol / 4.184).

usage: openmm_energies.py STRUCTURE.xyz TYPE-MAP
  STRUCTURE.xyz: the $FELXYZ cards of the fixture (count and title, then one atom a line)
  TYPE-MAP: package atom type=OpenMM type name pairs, for example 1=2,2=5 (CT and HC of amber99sb)
"""
import io
import sys

import openmm
from openmm import app, unit


def main():
    lines = open(sys.argv[1]).read().splitlines()
    tmap = dict(p.split("=") for p in sys.argv[2].split(","))
    n = int(lines[0].split()[0])
    atoms = [l.split() for l in lines[1:1 + n]]
    xml = ['<ForceField><Residues><Residue name="FIX">']
    for w in atoms:
        xml.append('<Atom name="A%s" type="%s"/>' % (w[0], tmap[w[5]]))
    bonds = sorted({tuple(sorted((int(w[0]), int(b)))) for w in atoms for b in w[6:]})
    for a, b in bonds:
        xml.append('<Bond atomName1="A%d" atomName2="A%d"/>' % (a, b))
    xml.append("</Residue></Residues></ForceField>")
    ff = app.ForceField("amber99sb.xml", io.StringIO("".join(xml)))
    top = app.Topology()
    res = top.addResidue("FIX", top.addChain())
    elem = {"C": app.element.carbon, "H": app.element.hydrogen, "O": app.element.oxygen}
    made = [top.addAtom("A" + w[0], elem[w[1][0]], res) for w in atoms]
    for a, b in bonds:
        top.addBond(made[a - 1], made[b - 1])
    system = ff.createSystem(top, nonbondedMethod=app.NoCutoff)
    groups = {}
    for i, f in enumerate(system.getForces()):
        f.setForceGroup(i)
        groups[type(f).__name__] = i
    ctx = openmm.Context(system, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions([openmm.Vec3(*(float(x) / 10 for x in w[2:5])) for w in atoms] * unit.nanometer)
    for name, label in (("HarmonicBondForce", "bond"), ("HarmonicAngleForce", "angle"),
                        ("PeriodicTorsionForce", "torsion")):
        e = ctx.getState(getEnergy=True, groups={groups[name]}).getPotentialEnergy()
        print("%s %.10f" % (label, e.value_in_unit(unit.kilojoule_per_mole) / 4.184))


if __name__ == "__main__":
    main()
