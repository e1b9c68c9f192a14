#!/usr/bin/python3
"""The bonded-only (bond, angle, torsion) energy of a fixture structure after OpenMM 7.7 (Debian's
python3-simtk) relaxes its free atoms with the given atoms held fixed (mass 0), on the Reference
platform with its amber99sb.xml, by LocalEnergyMinimizer (L-BFGS) to a tight tolerance. The
minimiser is stopped and restarted until the energy no longer changes. Prints the energy of the
structure as given and relaxed in kcal/mol (kJ/mol / 4.184) and the largest force component on a
free atom (kcal/mol/A).

usage: openmm_relaxed.py STRUCTURE.xyz TYPE-MAP FIXED [--fixed-terms] [--restrain SPEC ...]
  TYPE-MAP: package atom type=OpenMM type name pairs, for example 1=2,2=5 (CT and HC)
  FIXED: comma-separated atom numbers held in place, for example 1,2,5,6,7
  --fixed-terms: also prints the energy of the terms among fixed atoms alone (a constant of the
  relaxation, which the package leaves out of its MM energy), at the structure as given
  --restrain SPEC: adds a restraint to the energy (kcal/mol, Angstrom): distance:A,B,LOWER,UPPER,K
  for the flat-bottomed K (r - bound)^2 outside LOWER..UPPER, position:A,X,Y,Z,K for K |r - r0|^2
"""
import io
import sys

import openmm
from openmm import app, unit


def fixed_terms(system, fixed, positions):
    """The energy of the bonds, angles and torsions whose atoms are all fixed."""
    copy = openmm.XmlSerializer.deserialize(openmm.XmlSerializer.serialize(system))
    for f in copy.getForces():
        name = type(f).__name__
        if name == "HarmonicBondForce":
            for i in range(f.getNumBonds()):
                a, b, r, k = f.getBondParameters(i)
                if not {a + 1, b + 1} <= fixed:
                    f.setBondParameters(i, a, b, r, 0.0)
        elif name == "HarmonicAngleForce":
            for i in range(f.getNumAngles()):
                a, b, c, t, k = f.getAngleParameters(i)
                if not {a + 1, b + 1, c + 1} <= fixed:
                    f.setAngleParameters(i, a, b, c, t, 0.0)
        elif name == "PeriodicTorsionForce":
            for i in range(f.getNumTorsions()):
                a, b, c, d, n, p, k = f.getTorsionParameters(i)
                if not {a + 1, b + 1, c + 1, d + 1} <= fixed:
                    f.setTorsionParameters(i, a, b, c, d, n, p, 0.0)
    ctx = openmm.Context(copy, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(positions)
    return ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184


def main():
    lines = open(sys.argv[1]).read().splitlines()
    tmap = dict(p.split("=") for p in sys.argv[2].split(","))
    fixed = {int(a) for a in sys.argv[3].split(",")}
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
    for i in reversed(range(system.getNumForces())):
        if type(system.getForce(i)).__name__ not in ("HarmonicBondForce", "HarmonicAngleForce",
                                                     "PeriodicTorsionForce"):
            system.removeForce(i)
    args = sys.argv[4:]
    for k, spec in ((i, args[i + 1]) for i in range(len(args) - 1) if args[i] == "--restrain"):
        kind, vals = spec.split(":")
        v = [float(x) for x in vals.split(",")]
        kj = v[-1] * 4.184 * 100.0  # kcal/mol/A^2 to kJ/mol/nm^2
        if kind == "distance":
            f = openmm.CustomBondForce("k*(step(r-hi)*(r-hi)^2+step(lo-r)*(r-lo)^2)")
            for name in ("lo", "hi", "k"):
                f.addPerBondParameter(name)
            f.addBond(int(v[0]) - 1, int(v[1]) - 1, [v[2] / 10, v[3] / 10, kj])
        else:
            f = openmm.CustomExternalForce("k*((x-x0)^2+(y-y0)^2+(z-z0)^2)")
            for name in ("x0", "y0", "z0", "k"):
                f.addPerParticleParameter(name)
            f.addParticle(int(v[0]) - 1, [v[1] / 10, v[2] / 10, v[3] / 10, kj])
        system.addForce(f)
    for a in fixed:
        system.setParticleMass(a - 1, 0.0)
    ctx = openmm.Context(system, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
    positions = [openmm.Vec3(*(float(x) / 10 for x in w[2:5])) for w in atoms] * unit.nanometer
    ctx.setPositions(positions)
    among_fixed = fixed_terms(system, fixed, positions) if "--fixed-terms" in sys.argv[4:] else None
    start = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184
    last = None
    for _ in range(50):
        openmm.LocalEnergyMinimizer.minimize(ctx, 1e-8, 0)
        e = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184
        if last is not None and abs(e - last) < 1e-12:
            break
        last = e
    forces = ctx.getState(getForces=True).getForces(asNumpy=False)
    fmax = max(abs(c.value_in_unit(unit.kilojoule_per_mole / unit.angstrom)) / 4.184
               for i, f in enumerate(forces) if i + 1 not in fixed for c in f)
    print("start %.10f" % start)
    print("relaxed %.10f" % e)
    print("largest_free_force %.3e" % fmax)
    if among_fixed is not None:
        print("fixed_terms %.10f" % among_fixed)
        print("relaxed_without_fixed_terms %.10f" % (e - among_fixed))


if __name__ == "__main__":
    main()
