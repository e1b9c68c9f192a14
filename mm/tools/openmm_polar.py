#!/usr/bin/python3
"""OpenMM 7.7 AmoebaMultipoleForce (Reference platform, no cutoff) on the water dimer of
water2.xyz with the local-frame multipoles and polarizabilities of amoeba_wm.prm: the
multipole energy, and the polarization energy in direct polarization and in mutual
polarization with the oxygens alone polarizable (OpenMM couples the induced dipoles within a
molecule, which the package excludes like the other bonded pairs). No damping (damping factor
0). Energies in kcal/mol scaled from OpenMM's Coulomb constant to 332.05382.

usage: openmm_polar.py DATA_DIR   (prints "direct mpole E", "direct polar E", "mutual ...")
"""
import sys
import warnings

warnings.filterwarnings("ignore")
from simtk import openmm as mm  # noqa: E402
from simtk import unit  # noqa: E402

DATA = sys.argv[1] if len(sys.argv) > 1 else "."
BOHR_NM = 0.0529177249


def read_xyz(path):
    lines = open(path).read().splitlines()
    n = int(lines[0].split()[0])
    xyz, types, bonds = [], [], []
    for l in lines[1:1 + n]:
        w = l.split()
        xyz.append([float(w[2]) * 0.1, float(w[3]) * 0.1, float(w[4]) * 0.1])
        types.append(int(w[5]))
        bonds.append([int(x) - 1 for x in w[6:]])
    return xyz, types, bonds


def read_prm(path):
    lines = open(path).read().splitlines()
    poles, alpha = {}, {}
    i = 0
    while i < len(lines):
        w = lines[i].split()
        if w and w[0] == "MULTIPOLE":
            k, q = int(w[1]), float(w[4])
            d = [float(x) for x in lines[i + 1].split()]
            xx = float(lines[i + 2].split()[0])
            yx, yy = [float(x) for x in lines[i + 3].split()]
            zx, zy, zz = [float(x) for x in lines[i + 4].split()]
            quad = [xx, yx, zx, yx, yy, zy, zx, zy, zz]
            poles[k] = (q, [x * BOHR_NM for x in d], [x * BOHR_NM**2 / 3 for x in quad])
            i += 5
            continue
        if w and w[0] == "POLARIZE":
            alpha[int(w[1])] = float(w[2]) * 1e-3
        i += 1
    return poles, alpha


def energy(xyz, types, bonds, poles, alpha, mode, polarizable):
    system = mm.System()
    for _ in xyz:
        system.addParticle(1.0)
    f = mm.AmoebaMultipoleForce()
    f.setNonbondedMethod(mm.AmoebaMultipoleForce.NoCutoff)
    f.setPolarizationType(mode)
    f.setMutualInducedTargetEpsilon(1e-10)
    f.setMutualInducedMaxIterations(500)
    for i, t in enumerate(types):
        q, d, Q = poles[t]
        nb = bonds[i]
        if len(nb) == 2:  # water oxygen: bisector of its two hydrogens
            axis, z, x = mm.AmoebaMultipoleForce.Bisector, nb[0], nb[1]
        else:  # hydrogen: z toward its oxygen, x toward the other hydrogen
            o = nb[0]
            other = [h for h in bonds[o] if h != i][0]
            axis, z, x = mm.AmoebaMultipoleForce.ZThenX, o, other
        a = alpha.get(t, 0.0) if polarizable(t) else 0.0
        f.addMultipole(q, d, Q, axis, z, x, -1, 0.0, 0.0, a)
    for i in range(len(xyz)):
        mol = sorted({i, *bonds[i], *[k for j in bonds[i] for k in bonds[j]]})
        f.setCovalentMap(i, mm.AmoebaMultipoleForce.Covalent12, bonds[i])
        f.setCovalentMap(i, mm.AmoebaMultipoleForce.Covalent13,
                         sorted({k for j in bonds[i] for k in bonds[j] if k != i and k not in bonds[i]}))
        f.setCovalentMap(i, mm.AmoebaMultipoleForce.PolarizationCovalent11, mol)
    system.addForce(f)
    ctx = mm.Context(system, mm.VerletIntegrator(1.0), mm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(xyz)
    return ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilocalorie_per_mole)


def coulomb_scale():
    """332.05382 over OpenMM's constant: two unit charges 1 nm apart."""
    system = mm.System()
    f = mm.AmoebaMultipoleForce()
    f.setNonbondedMethod(mm.AmoebaMultipoleForce.NoCutoff)
    for _ in range(2):
        system.addParticle(1.0)
        f.addMultipole(1.0, [0, 0, 0], [0] * 9, mm.AmoebaMultipoleForce.NoAxisType, -1, -1, -1, 0.0, 0.0, 0.0)
    system.addForce(f)
    ctx = mm.Context(system, mm.VerletIntegrator(1.0), mm.Platform.getPlatformByName("Reference"))
    ctx.setPositions([[0, 0, 0], [1.0, 0, 0]])
    e = ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilocalorie_per_mole)
    return 33.205382 / e


def main():
    xyz, types, bonds = read_xyz(f"{DATA}/water2.xyz")
    poles, alpha = read_prm(f"{DATA}/amoeba_wm.prm")
    s = coulomb_scale()
    print("# OpenMM 7.7 AmoebaMultipoleForce, Reference platform, no cutoff, no damping (mm/tools/openmm_polar.py)")
    for name, mode, pol in (("direct", mm.AmoebaMultipoleForce.Direct, lambda t: True),
                            ("mutual", mm.AmoebaMultipoleForce.Mutual, lambda t: t == 1)):
        e0 = energy(xyz, types, bonds, poles, alpha, mode, lambda t: False) * s
        e1 = energy(xyz, types, bonds, poles, alpha, mode, pol) * s
        print(f"{name} mpole {e0:.8f}")
        print(f"{name} polar {e1 - e0:.8f}")


if __name__ == "__main__":
    main()
