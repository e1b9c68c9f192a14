#!/usr/bin/env python3
"""Reference excesses of the elongation steps of an H2 chain, built apart from korvid.

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/elongation_frozen_reference.py [SPACING [BASIS [FUNCTIONAL]]]

H2 units along z (bond 1.4 bohr, units SPACING bohr apart, default 5.0; Cartesian BASIS, default
6-31G). psi4 gives the AO integrals only; the rest is numpy: the RHF of (H2)3, the regional
localisation of its occupied and vacant spaces (regional orbitals from the A-A and B-B blocks of
each space's density in the Loewdin basis, projected on the space and symmetrically
orthonormalised: the same span as the Jacobi block diagonalisation), region A = the first unit
frozen (its occupied and vacant orbitals), then (H2)4 and (H2)5 solved in the complement of the
growing frozen set, each step localised again with region A one unit longer. Printed per step: the
conventional RHF, the frozen-set energy and their difference, and, for comparison, step 2 with
only region A's occupied orbitals frozen.

The differences are the ones tests/decks/elg_h2_chain.sh holds korvid's steps to (5.0 bohr,
6-31G: +3.180268e-4 and +8.724679e-4 Eh).

With FUNCTIONAL (a psi4 name, e.g. b3lyp5 for korvid's B3LYP) the same steps are Kohn-Sham: the
exchange-correlation matrix and energy of each density from psi4's grid (300 radial x 974
angular points), the exact exchange scaled by the functional's fraction. The grid's error
cancels in the differences, which tests/decks/elg_dft_chain.sh holds korvid's steps to.

With FUNCTIONAL = rohf: the doublet H(H2)n (an H atom SPACING bohr before the chain) by ROHF with
the radical in region A (the H atom and the first unit, NASPIN=1). psi4 gives the ROHF of H(H2)3
and the conventional ROHF of each chain; region A's doubly occupied, singly occupied and vacant
orbitals are localised apart and frozen, the doubly occupied active orbitals solved in the
complement. tests/decks/elg_uhf_chain.sh holds korvid's steps to these differences (5.0 bohr,
6-31G: +3.490204e-4 and +9.075995e-4 Eh).
"""
import sys

import numpy as np
import psi4

SPACING = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
BASIS = sys.argv[2] if len(sys.argv) > 2 else "6-31g"
FUNCTIONAL = sys.argv[3] if len(sys.argv) > 3 else None
NF_UNIT = 4 if BASIS.lower() == "6-31g" else 2  # basis functions of one H2 unit (s functions only)

psi4.set_memory("1 GB")
psi4.set_num_threads(2)
psi4.core.be_quiet()
psi4.core.IOManager.shared_object().set_default_path("/tmp")


def integrals(units):
    geo = "units bohr\nsymmetry c1\nno_reorient\nno_com\n" + "".join(
        f"H 0 0 {SPACING * k}\nH 0 0 {SPACING * k + 1.4}\n" for k in range(units))
    mol = psi4.geometry(geo)
    psi4.set_options({"basis": BASIS, "puream": False})
    wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("basis"))
    mints = psi4.core.MintsHelper(wfn.basisset())
    s = np.asarray(mints.ao_overlap())
    h = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
    global XC
    XC = None
    if FUNCTIONAL:
        psi4.set_options({"dft_radial_points": 300, "dft_spherical_points": 974, "dft_basis_tolerance": 1e-14})
        from psi4.driver.procrouting.dft.superfunctionals import build_superfunctional
        sup = build_superfunctional(FUNCTIONAL, True)[0]
        sup.allocate()
        vpot = psi4.core.VBase.build(wfn.basisset(), sup, "RV")
        vpot.initialize()
        XC = (vpot, sup.x_alpha() if sup.is_x_hybrid() else 0.0)
    return s, h, np.asarray(mints.ao_eri()), mol.nuclear_repulsion_energy()


XC = None  # (psi4 V builder, exact-exchange fraction) of a Kohn-Sham run


def fock_energy(h, eri, d):
    """Fock matrix and electronic energy of d = sum over occupied c c^T."""
    j, k = np.einsum("pqrs,rs->pq", eri, d), np.einsum("prqs,rs->pq", eri, d)
    if XC is None:
        f = h + 2 * j - k
        return f, np.sum(d * (h + f))
    vpot, alpha = XC
    g = h + 2 * j - alpha * k
    v = psi4.core.Matrix(*d.shape)
    vpot.set_D([psi4.core.Matrix.from_array(d)])
    vpot.compute_V([v])
    return g + np.asarray(v), np.sum(d * (h + g)) + vpot.quadrature_values()["FUNCTIONAL"]


def fock(h, eri, d):
    return fock_energy(h, eri, d)[0]


def scf(s, h, eri, enuc, nocc, frozen_occ=None, frozen_all=None):
    """RHF in the S-orthonormal complement of frozen_all, frozen_occ held occupied."""
    n = s.shape[0]
    if frozen_all is not None:
        x = np.eye(n) - frozen_all @ frozen_all.T @ s
        w, v = np.linalg.eigh(x.T @ s @ x)
        keep = w > 1e-8
        t = x @ v[:, keep] / np.sqrt(w[keep])
        dfz = frozen_occ @ frozen_occ.T
        nact = nocc - frozen_occ.shape[1]
    else:
        w, v = np.linalg.eigh(s)
        t = v / np.sqrt(w)
        dfz = np.zeros((n, n))
        nact = nocc
    d, e_old = dfz.copy(), 0.0
    for it in range(300):
        _, c = np.linalg.eigh(t.T @ fock(h, eri, d) @ t)
        c = t @ c
        dn = dfz + c[:, :nact] @ c[:, :nact].T
        e = fock_energy(h, eri, dn)[1] + enuc
        if abs(e - e_old) < 1e-12 and np.abs(dn - d).max() < 1e-10:
            return e, c
        d, e_old = (0.5 * d + 0.5 * dn if it < 3 else dn), e
    raise RuntimeError("SCF did not converge")


def regional(c, s, n_a, n_space_a):
    """Localised orbitals of the space spanned by c; the first n_space_a live on region A."""
    w, v = np.linalg.eigh(s)
    s12, sm12 = v @ np.diag(np.sqrt(w)) @ v.T, v @ np.diag(1 / np.sqrt(w)) @ v.T
    cl = s12 @ c
    dp = cl @ cl.T
    nact = c.shape[1]
    _, va = np.linalg.eigh(dp[:n_a, :n_a])
    _, vb = np.linalg.eigh(dp[n_a:, n_a:])
    ro = np.zeros((s.shape[0], nact))
    ro[:n_a, :n_space_a] = va[:, ::-1][:, :n_space_a]
    ro[n_a:, n_space_a:] = vb[:, ::-1][:, :nact - n_space_a]
    p = cl @ (cl.T @ ro)
    w, v = np.linalg.eigh(p.T @ p)
    return sm12 @ p @ v @ np.diag(1 / np.sqrt(w)) @ v.T


def main():
    s, h, eri, enuc = integrals(3)
    e3, c = scf(s, h, eri, enuc, 3)
    print(f"(H2)3 SCF {e3:.10f}")
    fo = regional(c[:, :3], s, NF_UNIT, 1)[:, :1]
    fv = regional(c[:, 3:], s, NF_UNIT, NF_UNIT - 1)[:, :NF_UNIT - 1]
    n_a = NF_UNIT
    for units in (4, 5):
        s, h, eri, enuc = integrals(units)
        n = s.shape[0]
        fo = np.vstack([fo, np.zeros((n - fo.shape[0], fo.shape[1]))])
        fv = np.vstack([fv, np.zeros((n - fv.shape[0], fv.shape[1]))])
        e_conv, _ = scf(s, h, eri, enuc, units)
        e_elg, c = scf(s, h, eri, enuc, units, fo, np.hstack([fo, fv]))
        print(f"(H2){units} conventional {e_conv:.10f} frozen set {e_elg:.10f} excess {e_elg - e_conv:.6e}")
        if units == 4:
            e_occ, _ = scf(s, h, eri, enuc, units, fo, fo)
            print(f"(H2)4 with only the occupied orbitals of A frozen: excess {e_occ - e_conv:.6e}")
        n_a += NF_UNIT
        nact = units - fo.shape[1]
        fo = np.hstack([fo, regional(c[:, :nact], s, n_a, 1)[:, :1]])
        fv = np.hstack([fv, regional(c[:, nact:], s, n_a, NF_UNIT - 1)[:, :NF_UNIT - 1]])


def rohf_main():
    """The doublet H(H2)n, ROHF, the radical H in region A (NASPIN=1): region A's doubly occupied,
    singly occupied and vacant orbitals frozen, each set localised apart."""
    nf_h = NF_UNIT // 2  # basis functions of the H atom

    def radical(units):
        geo = f"0 2\nunits bohr\nsymmetry c1\nno_reorient\nno_com\nH 0 0 {-SPACING}\n" + "".join(
            f"H 0 0 {SPACING * k}\nH 0 0 {SPACING * k + 1.4}\n" for k in range(units))
        mol = psi4.geometry(geo)
        psi4.set_options({"basis": BASIS, "puream": False, "reference": "rohf", "scf_type": "pk",
                          "e_convergence": 1e-12, "d_convergence": 1e-10, "guess": "core"})
        e, wfn = psi4.energy("scf", molecule=mol, return_wfn=True)
        mints = psi4.core.MintsHelper(wfn.basisset())
        s = np.asarray(mints.ao_overlap())
        h = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
        out = e, np.asarray(wfn.Ca()).copy(), s, h, np.asarray(mints.ao_eri()), mol.nuclear_repulsion_energy()
        psi4.core.clean()
        return out

    def frozen_scf(s, h, eri, enuc, nact, fc, fo, fv):
        # Only doubly occupied orbitals are active: their rotations into the vacant complement
        # make the gradient (F_alpha + F_beta) / 2, diagonalised in the complement of the frozen set.
        n = s.shape[0]
        fz = np.hstack([fc, fo, fv])
        x = np.eye(n) - fz @ fz.T @ s
        w, v = np.linalg.eigh(x.T @ s @ x)
        keep = w > 1e-8
        t = x @ v[:, keep] / np.sqrt(w[keep])
        dc, do = fc @ fc.T, fo @ fo.T
        d, e_old = dc.copy(), 0.0
        for it in range(300):
            da, db = d + do, d
            jt = np.einsum("pqrs,rs->pq", eri, da + db)
            fa = h + jt - np.einsum("prqs,rs->pq", eri, da)
            fb = h + jt - np.einsum("prqs,rs->pq", eri, db)
            _, c = np.linalg.eigh(t.T @ (0.5 * (fa + fb)) @ t)
            c = t @ c
            dn = dc + c[:, :nact] @ c[:, :nact].T
            da, db = dn + do, dn
            jt = np.einsum("pqrs,rs->pq", eri, da + db)
            fa = h + jt - np.einsum("prqs,rs->pq", eri, da)
            fb = h + jt - np.einsum("prqs,rs->pq", eri, db)
            e = 0.5 * (np.sum(da * (h + fa)) + np.sum(db * (h + fb))) + enuc
            if abs(e - e_old) < 1e-12 and np.abs(dn - d).max() < 1e-10:
                return e, c
            d, e_old = (0.5 * d + 0.5 * dn if it < 3 else dn), e
        raise RuntimeError("SCF did not converge")

    units = 3
    e3, c, s, h, eri, enuc = radical(units)
    nb, na = units, units + 1  # H(H2)n: 2n+1 electrons, n+1 alpha, n beta
    print(f"H(H2)3 ROHF {e3:.10f}")
    n_a = nf_h + NF_UNIT  # region A: the H atom and the first unit
    fc = regional(c[:, :nb], s, n_a, 1)[:, :1]
    fo = regional(c[:, nb:na], s, n_a, 1)[:, :1]
    fv = regional(c[:, na:], s, n_a, n_a - 2)[:, :n_a - 2]
    for units in (4, 5):
        e_conv, _, s, h, eri, enuc = radical(units)
        n = s.shape[0]
        pad = lambda m: np.vstack([m, np.zeros((n - m.shape[0], m.shape[1]))])
        fc, fo, fv = pad(fc), pad(fo), pad(fv)
        nact = units - fc.shape[1]
        e_elg, c = frozen_scf(s, h, eri, enuc, nact, fc, fo, fv)
        print(f"H(H2){units} ROHF conventional {e_conv:.10f} frozen set {e_elg:.10f} excess {e_elg - e_conv:.6e}")
        n_a += NF_UNIT
        fc = np.hstack([fc, regional(c[:, :nact], s, n_a, 1)[:, :1]])
        fv = np.hstack([fv, regional(c[:, nact:], s, n_a, NF_UNIT - 1)[:, :NF_UNIT - 1]])


if __name__ == "__main__":
    rohf_main() if FUNCTIONAL == "rohf" else main()
