# Reference figures of the analytic-Hessian tests (derivatives/tests/anahess_test.cpp), made by
# psi4 1.3.2 here: run by hand from this directory with
#     psi4 anahess_psi4.py
# It writes data/anahess_<mol>.txt for water and ammonia (RHF) and triplet CH2 (ROHF), all in
# korvid's 6-31G(d) digits (tests/decks/prop_psi4_inputs.py), Cartesian d, bohr, C1, psi4's own
# converged densities (scf_type pk, e_convergence 1e-12, d_convergence 1e-12).
# Each file holds, by psi4's MintsHelper:
#   grad  : explicit gradient, ao_oei_deriv1 (overlap, kinetic, potential) and ao_tei_deriv1
#           contracted with psi4's densities and energy-weighted density, plus the nuclear term
#   hess  : explicit Hessian 3N x 3N, ao_oei_deriv2 and ao_tei_deriv2 contracted the same way,
#           plus nuclear_repulsion_energy_deriv2
#   sder  : for each coordinate x of atom A, dS/dx over AOs (row-major, korvid's order and norms)
#   fnatom: the atom of each function, korvid's order
#   tdip  : per atom A, direction k, component c (c fastest), the dipole derivative in atomic units
#           at fixed density about psi4's centre of mass, by central differences of the AO
#           dipole and overlap integrals (h = 1e-4 bohr)
#   fock  : (RHF) for each coordinate, H^x + J^x(D) - K^x(D)/2 over AOs, in korvid's function
#           order (d: xx yy zz xy xz yz) and normalisation (every function of unit norm)
# Energy-weighted density W = Da Fa Da + Db Fb Db with Fa = H + J(Da+Db) - K(Da) (Fb alike).
import os, sys, tempfile
import numpy as np
here = os.getcwd()  # run from derivatives/tests
decks = os.path.join(here, '..', '..', 'tests', 'decks')
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())  # the property generator writes its own inputs on import
sys.path.insert(0, decks)
import prop_psi4_inputs as P
os.chdir(cwd)

mols = {
 'water': (1, [('O', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.417294490791, 0.944862993861),
               ('H', 0.0, -1.417294490791, 0.944862993861)]),
 'ammonia': (1, [('N', 0.0, 0.0, 0.197), ('H', 0.0, 1.7717, -0.5911), ('H', 1.5343, -0.8859, -0.5911),
                 ('H', -1.5343, -0.8859, -0.5911)]),
 'ch2': (3, [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293),
             ('H', 0.0, -1.870828728, 1.039349293)]),
}

def run(name):
    mult, atoms = mols[name]
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    m = psi4.geometry('0 %d\n%s\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n' % (mult, geo))
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    blk = P.basis_block(elems).split('\n')[1:-1]
    psi4.basis_helper('cartesian\n' + '\n'.join(blk), name='k631gd_' + name)
    psi4.set_options({'puream': False, 'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-12,
                      'ints_tolerance': 1e-14, 'maxiter': 300,
                      'reference': 'rhf' if mult == 1 else 'rohf'})
    e, w = psi4.energy('scf', return_wfn=True)
    mints = psi4.core.MintsHelper(w.basisset())
    nat = m.natom(); n3 = 3 * nat
    bs = w.basisset(); nbf = bs.nbf()
    Da = w.Da().to_array(); Db = w.Db().to_array(); Dt = Da + Db
    H = w.H().to_array(); S = mints.ao_overlap().to_array()
    I = mints.ao_eri().to_array()
    J = lambda D: np.einsum('pqrs,rs->pq', I, D)
    K = lambda D: np.einsum('prqs,rs->pq', I, D)
    Fa = H + J(Dt) - K(Da); Fb = H + J(Dt) - K(Db)
    W = Da @ Fa @ Da + Db @ Fb @ Db
    e2 = 0.5 * np.sum(Dt * J(Dt)) - 0.5 * np.sum(Da * K(Da)) - 0.5 * np.sum(Db * K(Db))
    echk = np.sum(Dt * H) + e2 + m.nuclear_repulsion_energy()
    # two-particle density, unsymmetrised: E2 = sum (pq|rs) G(pqrs)
    G = 0.5 * np.einsum('pq,rs->pqrs', Dt, Dt) - 0.5 * np.einsum('pr,qs->pqrs', Da, Da) \
        - 0.5 * np.einsum('pr,qs->pqrs', Db, Db)
    nn1 = m.nuclear_repulsion_energy_deriv1().to_array()
    nn2 = m.nuclear_repulsion_energy_deriv2().to_array()
    g = np.zeros(n3)
    for a in range(nat):
        Sx = [x.to_array() for x in mints.ao_oei_deriv1('OVERLAP', a)]
        Tx = [x.to_array() for x in mints.ao_oei_deriv1('KINETIC', a)]
        Vx = [x.to_array() for x in mints.ao_oei_deriv1('POTENTIAL', a)]
        Ix = [x.to_array().reshape(nbf, nbf, nbf, nbf) for x in mints.ao_tei_deriv1(a)]
        for r in range(3):
            g[3 * a + r] = np.sum(Dt * (Tx[r] + Vx[r])) - np.sum(W * Sx[r]) + np.sum(G * Ix[r]) + nn1[a, r]
    h = np.array(nn2)
    for a in range(nat):
        for b in range(nat):
            S2 = [x.to_array() for x in mints.ao_oei_deriv2('OVERLAP', a, b)]
            T2 = [x.to_array() for x in mints.ao_oei_deriv2('KINETIC', a, b)]
            V2 = [x.to_array() for x in mints.ao_oei_deriv2('POTENTIAL', a, b)]
            I2 = [x.to_array().reshape(nbf, nbf, nbf, nbf) for x in mints.ao_tei_deriv2(a, b)]
            for r in range(3):
                for s in range(3):
                    k = 3 * r + s
                    h[3 * a + r, 3 * b + s] += np.sum(Dt * (T2[k] + V2[k])) - np.sum(W * S2[k]) + np.sum(G * I2[k])
    # korvid's function order and unit norms
    perm = []
    for sh in range(bs.nshell()):
        s = bs.shell(sh); f0 = s.function_index; l = s.am
        if l < 2: perm += list(range(f0, f0 + s.nfunction))
        elif l == 2: perm += [f0 + 0, f0 + 3, f0 + 5, f0 + 1, f0 + 2, f0 + 4]
        else: raise SystemExit('only s, p, d shells')
    nrm = 1 / np.sqrt(np.diag(S))
    out = open(os.path.join(here, 'data', 'anahess_%s.txt' % name), 'w')
    out.write(chr(35) + ' psi4 1.3.2 %s %s, made by anahess_psi4.py\n' % (name, 'RHF' if mult == 1 else 'ROHF'))
    # dipole derivatives at fixed AO density about the centre of mass: nuclear charges minus the
    # central differences (h = 1e-4 bohr) of D . <mu|r - C|nu> over displaced bases
    masses = [m.mass(a) for a in range(nat)]
    com = [sum(masses[a] * m.xyz(a)[x] for a in range(nat)) / sum(masses) for x in range(3)]
    def elec_moment(shift):
        geo2 = '\n'.join('%s %.12f %.12f %.12f' % (at[0], at[1] + shift[3*k], at[2] + shift[3*k+1], at[3] + shift[3*k+2])
                         for k, at in enumerate(atoms))
        m2 = psi4.geometry('0 %d\n%s\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n' % (mult, geo2))
        b2 = psi4.core.BasisSet.build(m2, 'ORBITAL', psi4.core.get_global_option('BASIS'))
        mh = psi4.core.MintsHelper(b2)
        dip = [x.to_array() for x in mh.ao_dipole()]; S2 = mh.ao_overlap().to_array()
        sg = 1.0 if abs(dip[2][0, 0] - atoms[0][3] - shift[2]) < 1e-6 else -1.0
        return [np.sum(Dt * (sg * dip[c] - com[c] * S2)) for c in range(3)]
    hstep = 1e-4
    tdip = np.zeros((nat, 3, 3))
    for a in range(nat):
        for k in range(3):
            sp = np.zeros(n3); sp[3 * a + k] = hstep
            mp = elec_moment(sp); mm = elec_moment(-sp)
            for c in range(3):
                tdip[a, k, c] = (m.Z(a) if c == k else 0.0) - (mp[c] - mm[c]) / (2 * hstep)
    psi4.core.set_active_molecule(m)
    out.write('energy %.12f %.12f\n' % (e, echk))
    out.write('natom %d nbf %d\n' % (nat, nbf))
    fa = [0] * nbf
    for sh in range(bs.nshell()):
        for k in range(bs.shell(sh).nfunction): fa[bs.shell(sh).function_index + k] = bs.shell(sh).ncenter + 1
    out.write('fnatom ' + ' '.join('%d' % fa[perm[i]] for i in range(nbf)) + '\n')
    out.write('tdip ' + ' '.join('%.12e' % x for x in tdip.flatten()) + '\n')
    out.write('grad ' + ' '.join('%.14e' % x for x in g) + '\n')
    for i in range(n3):
        out.write('hess %d ' % (i + 1) + ' '.join('%.14e' % x for x in h[i]) + '\n')
    for a in range(nat):
        Sx = mints.ao_oei_deriv1('OVERLAP', a)
        for r in range(3):
            Sk = Sx[r].to_array()[np.ix_(perm, perm)] * np.outer(nrm[perm], nrm[perm])
            out.write('sder %d ' % (3 * a + r + 1) + ' '.join('%.14e' % x for x in Sk.flatten()) + '\n')
    if mult == 1:
        for a in range(nat):
            Tx = mints.ao_oei_deriv1('KINETIC', a); Vx = mints.ao_oei_deriv1('POTENTIAL', a)
            Hx = [Tx[r].to_array() + Vx[r].to_array() for r in range(3)]
            Ix = [x.to_array().reshape(nbf, nbf, nbf, nbf) for x in mints.ao_tei_deriv1(a)]
            for r in range(3):
                F = Hx[r] + np.einsum('pqrs,rs->pq', Ix[r], Dt) - 0.5 * np.einsum('prqs,rs->pq', Ix[r], Dt)
                Fk = F[np.ix_(perm, perm)] * np.outer(nrm[perm], nrm[perm])
                vals = [Fk[i, j] for i in range(nbf) for j in range(i + 1)]
                out.write('fock %d ' % (3 * a + r + 1) + ' '.join('%.14e' % x for x in vals) + '\n')
    out.close()
    rows = np.abs(h.reshape(n3, nat, 3).sum(axis=1)).max()
    psi4.core.print_out('REF %s E %.12f check %.12f rowsum %.3e\n' % (name, e, echk, rows))
    psi4.core.clean()

for name in (sys.argv[1:] if len(sys.argv) > 1 and sys.argv[1] in mols else ['water', 'ammonia', 'ch2']):
    run(name)
