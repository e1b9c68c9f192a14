#!/usr/bin/python3
"""Lennard-Jones and Coulomb energies of a fixture structure from OpenMM 7.7 (Debian's
python3-simtk) with its amber99sb.xml, on the Reference platform without a cutoff: OpenMM assigns
charges, sigma and epsilon from the atom types of a residue template made here, excludes the 1-2
and 1-3 pairs and makes the 1-4 exceptions itself (Coulomb times 0.833333, Lennard-Jones depth
times 0.5). Its Coulomb constant (138.935456 kJ nm/mol) is brought to 332.05382 kcal A/mol by
scaling every charge and exception charge product. The van der Waals energy is split into the
1-4 exceptions and the other pairs by evaluating the force with only the exceptions switched on.
Energies are printed in kcal/mol (kJ/mol / 4.184).

usage: openmm_nonbonded.py STRUCTURE.xyz TYPE-MAP
  TYPE-MAP: package atom type=OpenMM type pairs, for example 1=4,2=5 (alanine CB and HB)
"""
import copy
import io
import math
import sys

import openmm
from openmm import app, unit

COULOMB = 332.05382 / (138.935456 / 4.184 * 10)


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
    nb = [f for f in system.getForces() if isinstance(f, openmm.NonbondedForce)][0]
    xyz = [openmm.Vec3(*(float(x) / 10 for x in w[2:5])) for w in atoms] * unit.nanometer

    def energy(charges, lj, lj_pairs):
        f = copy.deepcopy(nb)
        for i in range(f.getNumParticles()):
            q, s, e = f.getParticleParameters(i)
            f.setParticleParameters(i, q * math.sqrt(COULOMB) if charges else 0.0, s, e if lj_pairs else 0.0)
        for k in range(f.getNumExceptions()):
            i, j, q, s, e = f.getExceptionParameters(k)
            f.setExceptionParameters(k, i, j, q * COULOMB if charges else 0.0, s, e if lj else 0.0)
        sysc = openmm.System()
        for i in range(n):
            sysc.addParticle(1.0)
        sysc.addForce(f)
        ctx = openmm.Context(sysc, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
        ctx.setPositions(xyz)
        return ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184

    # 1-4 pairs with a Lennard-Jones depth (a hydrogen without one has no van der Waals site).
    n14 = sum(1 for k in range(nb.getNumExceptions())
              if nb.getExceptionParameters(k)[4].value_in_unit(unit.kilojoule_per_mole) != 0)
    vdw14 = energy(False, True, False)
    vdw_all = energy(False, True, True)
    print("vdw14 %.10f" % vdw14)
    print("vdw %.10f" % (vdw_all - vdw14))
    print("charge %.10f" % energy(True, False, False))
    print("exceptions14 %d" % n14)


if __name__ == "__main__":
    main()
