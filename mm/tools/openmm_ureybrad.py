#!/usr/bin/python3
"""Urey-Bradley energy of a fixture structure from OpenMM 7.7 (Debian's python3-simtk): each
UREYBRAD record of a CHARMM-style parameter file becomes a HarmonicBondForce between the two end
atoms of every angle whose classes match (end classes in either order), evaluated on the Reference
platform. OpenMM's harmonic bond is k/2 (r - r0)^2 in kJ/mol/nm^2, the file's term
U k (r - r0)^2 in kcal/mol/A^2, so the force constant given to OpenMM is 2 U k 4.184 100.
Prints the energy in kcal/mol and the number of 1-3 pairs.

usage: openmm_ureybrad.py STRUCTURE.xyz FILE.prm [INACTIVE-ATOMS] [UREYUNIT]
  INACTIVE-ATOMS: comma-separated atoms; a pair of two inactive atoms is left out
"""
import sys

import openmm
from openmm import unit


def main():
    lines = open(sys.argv[1]).read().splitlines()
    n = int(lines[0].split()[0])
    atoms = [l.split() for l in lines[1:1 + n]]
    inactive = {int(x) for x in sys.argv[3].split(",")} if len(sys.argv) > 3 and sys.argv[3] else set()
    u = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    cls, urey = {}, {}
    for l in open(sys.argv[2]).read().splitlines():
        w = l.split()
        if not w:
            continue
        if w[0].upper() == "ATOM":
            cls[int(w[1])] = int(w[2])
        elif w[0].upper() == "UREYBRAD":
            a, b, c = int(w[1]), int(w[2]), int(w[3])
            urey[(a, b, c)] = urey[(c, b, a)] = (float(w[4]), float(w[5]))
    klass = {int(w[0]): cls[int(w[5])] for w in atoms}
    conn = {int(w[0]): [int(x) for x in w[6:]] for w in atoms}
    system = openmm.System()
    for _ in atoms:
        system.addParticle(12.0)
    force = openmm.HarmonicBondForce()
    pairs = 0
    for b in sorted(conn):
        nb = conn[b]
        for x in range(len(nb)):
            for y in range(x + 1, len(nb)):
                a, c = nb[x], nb[y]
                p = urey.get((klass[a], klass[b], klass[c]))
                if p is None or (a in inactive and c in inactive):
                    continue
                force.addBond(a - 1, c - 1, p[1] / 10.0, 2.0 * u * p[0] * 4.184 * 100.0)
                pairs += 1
    system.addForce(force)
    pos = [openmm.Vec3(float(w[2]), float(w[3]), float(w[4])) * 0.1 for w in atoms]
    ctx = openmm.Context(system, openmm.VerletIntegrator(1.0), openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(pos * unit.nanometer)
    e = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / 4.184
    print("urey %.10f %d" % (e, pairs))


if __name__ == "__main__":
    main()
