#!/usr/bin/env python3
# neo_nci_psi4.py DECK: an independent recomputation of the two-determinant NEO non-orthogonal CI
# of a NEONCI deck made by neo_nci.sh (its $DATA, $NEO sites and the four localised groups).
# Integrals from psi4 1.3.2 (MintsHelper): the electronic basis as given on the $DATA cards
# (Cartesian), the proton's DZSNB s functions (29.292661, 20.175831) at the quantum atom and at
# the auxiliary centre, proton mass 1836 electron masses, the proton's attraction by the classical
# nuclei through psi4's point-charge potential with the sign turned. The CI in numpy: each
# determinant pair by the Loewdin rules with the inverse of the occupied-orbital overlap (the
# electronic orbitals orthonormalised in the overlap metric as read, the nuclear ones as read).
# Run with PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3; prints H11 H12 H22 S12, the two
# roots and the splitting in cm-1. psi4 works in a directory of its own, removed at the end.
import atexit
import os
import re
import shutil
import sys
import tempfile

import numpy as np

deck = open(sys.argv[1]).read()
scratch = tempfile.mkdtemp(prefix="neo-nci-psi4.")
os.environ["PSI_SCRATCH"] = scratch
os.chdir(scratch)  # psi4 leaves timer.dat in the working directory
atexit.register(shutil.rmtree, scratch, True)  # registered first, so it runs after psi4's own exit
import psi4  # noqa: E402

psi4.core.IOManager.shared_object().set_default_path(scratch)
psi4.core.set_output_file(os.path.join(scratch, "out.dat"), False)
psi4.set_memory("500 MB")
psi4.set_options({"puream": False})

# $DATA: title, group (C1), then atom cards each followed by shells and a blank line.
data = deck[deck.index(" $DATA"):].splitlines()[3:]
atoms = []
i = 0
while not data[i].startswith(" $END"):
    f = data[i].split()
    atom = {"name": f[0], "z": float(f[1]), "xyz": [float(x) for x in f[2:5]], "shells": []}
    i += 1
    while data[i].strip():
        kind, npr = data[i].split()
        prims = [[float(x) for x in data[i + 1 + k].split()[1:]] for k in range(int(npr))]
        atom["shells"].append((kind, prims))
        i += 1 + int(npr)
    i += 1
    atoms.append(atom)
neo = re.search(r"\$NEO(.*?)\$END", deck, re.S).group(1)
quantum = int(re.search(r"IUNIQN\(1\)=(\d+)", neo).group(1)) - 1
aux = int(re.search(r"IAUXNB\(1\)=(\d+)", neo).group(1)) - 1
sites = [quantum, aux]
mass = 1836.0
nucexp = [29.292661, 20.175831]


def group(name, n):
    body = re.search(r"^ \$" + name + r"\n(.*?)^ \$END", deck, re.S | re.M).group(1)
    vals = []
    for line in body.splitlines():
        line = line.ljust(80)
        vals += [float(line[5 + 15 * m:20 + 15 * m]) for m in range(5) if line[5 + 15 * m:20 + 15 * m].strip()]
    return np.array(vals).reshape(n, n).T  # one orbital per column


# Each atom gets a label of its own so that its cards are used as written.
lines = []
geom = ["units bohr", "no_com", "no_reorient", "symmetry c1", "0 1"]
for k, a in enumerate(atoms):
    label = "%s%d" % ("F" if a["z"] > 1.5 else "H", k + 1)
    classical = a["z"] > 0 and k != quantum
    geom.append(("%s" if classical else "Gh(%s)") % label + " %.10f %.10f %.10f" % tuple(a["xyz"]))
    lines.append("assign %s b%d" % (label, k + 1))
for k, a in enumerate(atoms):
    lines += ["[ b%d ]" % (k + 1), "cartesian", "****", "%s 0" % ("F" if a["z"] > 1.5 else "H")]
    for kind, prims in a["shells"]:
        lines.append("%s %d 1.00" % ("SP" if kind == "L" else kind, len(prims)))
        lines += [" ".join("%.10E" % x for x in p) for p in prims]
    lines.append("****")
mol = psi4.geometry("\n".join(geom))
mol.update_geometry()
psi4.basis_helper("\n".join(lines), name="korvid_e")
bse = psi4.core.BasisSet.build(mol, "ORBITAL", psi4.core.get_global_option("BASIS"))
molp = psi4.geometry("\n".join(["units bohr", "no_com", "no_reorient", "symmetry c1", "0 1"] +
                               ["H%d %.10f %.10f %.10f" % ((k + 1,) + tuple(atoms[s]["xyz"])) for k, s in enumerate(sites)]))
molp.update_geometry()
psi4.basis_helper("\n".join(["cartesian", "****", "H 0"] + ["S 1 1.00\n%.10f 1.0" % x for x in nucexp] + ["****"]),
                  name="korvid_p")
bsp = psi4.core.BasisSet.build(molp, "ORBITAL", psi4.core.get_global_option("BASIS"))
num, nn = bse.nbf(), bsp.nbf()
mints = psi4.core.MintsHelper(bse)
se = np.asarray(mints.ao_overlap())
he = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
gee = np.asarray(mints.ao_eri())
gen = np.asarray(mints.ao_eri(bse, bse, bsp, bsp)).reshape(num, num, nn, nn)
mp = psi4.core.MintsHelper(bsp)
sn = np.asarray(mp.ao_overlap())
ext = psi4.core.ExternalPotential()
for k, a in enumerate(atoms):
    if a["z"] > 0 and k != quantum:
        ext.addCharge(a["z"], *a["xyz"])
# The point-charge potential is that felt by an electron: check it against psi4's own nuclear
# attraction on the electronic basis, then turn its sign for the proton.
assert np.allclose(np.asarray(ext.computePotentialMatrix(bse)), np.asarray(mints.ao_potential()), atol=1e-10)
hn = np.asarray(mp.ao_kinetic()) / mass - np.asarray(ext.computePotentialMatrix(bsp))
classical = [a for k, a in enumerate(atoms) if a["z"] > 0 and k != quantum]
enuc = sum(a["z"] * b["z"] / np.linalg.norm(np.subtract(a["xyz"], b["xyz"]))
           for x, a in enumerate(classical) for b in classical[x + 1:])

nel = int(round(sum(a["z"] for k, a in enumerate(atoms) if k != quantum) + 1 + (1 if "ICHARG=-1" in deck else 0)))
noce = nel // 2


def orthonormal(c, s):
    x = c.copy()
    for j in range(x.shape[1]):
        for k in range(j):
            x[:, j] -= (x[:, k] @ s @ x[:, j]) * x[:, k]
        x[:, j] /= np.sqrt(x[:, j] @ s @ x[:, j])
    return x


sets = {}
for side, tag in ((0, "1"), (1, "2")):
    sets[side] = (orthonormal(group("LOCEL" + tag, num)[:, :noce], se), group("LOCPR" + tag, nn)[:, :1])


def element(b, k):
    be, bn = sets[b]
    ke, kn = sets[k]
    oe, on = be.T @ se @ ke, bn.T @ sn @ kn
    s_e, s_n = np.linalg.det(oe) ** 2, np.linalg.det(on)
    g = ke @ np.linalg.inv(oe) @ be.T  # transition density of one spin, g[nu, mu]
    p = kn @ np.linalg.inv(on) @ bn.T
    j = np.einsum("mnls,nm,sl", gee, g, g)
    x = np.einsum("mnls,sm,nl", gee, g, g)
    ee = 2 * np.einsum("mn,nm", he, g) + 2 * j - x
    pp = np.einsum("ab,ba", hn, p)
    en = -2 * np.einsum("mnab,nm,ba", gen, g, p)
    s = s_e * s_n
    return s * (enuc + ee + pp + en), s


(h11, s11), (h12, s12), (h22, s22) = element(0, 0), element(1, 0), element(1, 1)
assert abs(s11 - 1) < 1e-6 and abs(s22 - 1) < 1e-6
h = np.array([[h11, h12], [h12, h22]])
s = np.array([[s11, s12], [s12, s22]])
w, u = np.linalg.eigh(s)
x = u / np.sqrt(w)
e = np.linalg.eigvalsh(x.T @ h @ x)
print("H11 %.12f\nH12 %.12f\nH22 %.12f\nS12 %.12f" % (h11 / s11, h12, h22 / s22, s12))
print("E1 %.12f\nE2 %.12f\nSPLIT %.8f" % (e[0], e[1], (e[1] - e[0]) * 219474.63))
