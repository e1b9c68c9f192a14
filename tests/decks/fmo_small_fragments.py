# FMO2 (and FMO3) of alkane chains cut at C-C bonds, RHF/6-31G (Cartesian, korvid's digits), for
# the decks fmo_hexane_small_fragments and fmo_nonane_cut, recomputed in numpy on psi4 1.3.2
# integrals, everything in the whole molecule's basis, from the deck's own $FMOXYZ (bohr), INDAT,
# $FMOHYB and $FMOBND:
#   charges: each fragment holds its atoms' nuclei, less one proton on the atom it detaches at a cut
#     bond, plus one proton and that atom's functions for each bond whose attached atom it holds;
#     an n-mer's charge on an atom is the sum over its fragments;
#   projector: B * sum_j |h_j><h_j| (B = 1e6, the orbitals of the hybrid set flagged for the side,
#     turned onto the bond by the smallest rotation taking +z along detached -> attached atom), for
#     each cut bond with exactly one of its fragments in the n-mer: side 0 (the bond's own hybrid)
#     in the detached atom's fragment, side 1 (core and the three others) in the attached one's;
#   embedding: the nuclei (with the same charges) and the Coulomb field of the densities of the
#     fragments outside the n-mer, without approximations (every pair here is within RESPPC and
#     RESDIM);
#   monomers iterated to self-consistency (1e-10 in each energy); E' = E - Tr(D V);
#   FMO2 = sum E'_I + sum_IJ (E'_IJ - E'_I - E'_J + Tr((D_IJ - D_I - D_J) V_IJ));
#   FMO3 adds each trimer's E'_IJK + Tr((D_IJK - D_I - D_J - D_K) V_IJK) less its pairs' and
#     monomers' terms.
# With the whole molecule's RHF (psi4, same basis) it prints both totals, the pairs' terms and, per
# monomer, the electrons it holds in the hybrid orbitals of the cut bonds of other fragments.
# Found for the hexane (three two-carbon fragments): RHF -235.2699760129, FMO2 -235.2374855517
# (+20.39 kcal/mol), FMO3 -235.2699760130; pair 3-1 EIJ-EI-EJ 0.0411864989, dDIJ*VIJ -0.0104458457
# (19.29 kcal/mol); monomer 1 holds 0.00794 electrons in the side-1 hybrids of bond 2, monomer 3
# 0.00419 in the side-0 hybrid of bond 1. For the nonane (three three-carbon fragments): RHF
# -352.3244988984, FMO2 -352.3249047756 (-0.25 kcal/mol); pair 3-1 EIJ-EI-EJ 0.0037991194, dDIJ*VIJ
# -0.0019802297 (1.14 kcal/mol); 0.00006 electrons at most in such hybrids.
# Run: python3 fmo_small_fragments.py fmo_hexane_small_fragments.inp fmo_nonane_cut.inp (psi4
# importable; about a minute and a half, 3 GB).
import sys, os, re, itertools, tempfile, numpy as np, psi4
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
decks = [os.path.abspath(d) for d in sys.argv[1:]]
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.core.IOManager.shared_object().set_default_path(os.getcwd())
psi4.set_memory('4 GB'); psi4.set_num_threads(1)
SHIFT = 1.0e6


def group(text, name):
    m = re.search(r'^ \$' + name + r'\b(.*?)^ \$END', text, re.S | re.M | re.I)
    return m.group(1)


def read_deck(path):
    text = open(path).read()
    atoms = []
    for line in group(text, 'FMOXYZ').strip().split('\n'):
        w = line.split()
        atoms.append((w[0], np.array(list(map(float, w[2:5])))))
    fmo = group(text, 'FMO')
    indat = [int(x) - 1 for x in re.search(r'INDAT\(1\)=([0-9,\s]+)', fmo).group(1).replace('\n', ' ').replace(' ', '').strip(',').split(',')]
    nbody = int(re.search(r'NBODY=(\d)', fmo).group(1)) if 'NBODY' in fmo else 2
    w = group(text, 'FMOHYB').split()
    nao, nmo = int(w[1]), int(w[2])
    vals = list(map(float, w[3:]))
    flags, hyb = [], np.zeros((nao, nmo))
    for j in range(nmo):
        blk = vals[j * (nao + 2):(j + 1) * (nao + 2)]
        flags.append((int(blk[0]), int(blk[1]))); hyb[:, j] = blk[2:]
    bonds = [(-int(l.split()[0]) - 1, int(l.split()[1]) - 1) for l in group(text, 'FMOBND').strip().split('\n')]
    return atoms, indat, nbody, hyb, flags, bonds


def smallest_rotation(d):
    z = np.array([0, 0, 1.0]); c = z @ d
    if abs(c - 1) < 1e-14: return np.eye(3)
    ax = np.cross(z, d); s = np.linalg.norm(ax); ax /= s
    K = np.array([[0, -ax[2], ax[1]], [ax[2], 0, -ax[0]], [-ax[1], ax[0], 0]])
    return np.eye(3) + s * K + (1 - c) * K @ K


def run(path):
    atoms, frag, nbody, hyb, flags, bonds = read_deck(path)
    nat = len(atoms); nf = max(frag) + 1
    Z = np.array([6.0 if e == 'C' else 1.0 for e, _ in atoms]); R = np.array([r for _, r in atoms])
    geom = 'units bohr\nno_com\nno_reorient\nsymmetry c1\n0 1\n' + '\n'.join('%s %.12f %.12f %.12f' % (e, *r) for e, r in atoms)
    mol = psi4.geometry(geom)
    lines = basis_block(['H', 'C']).split('\n')
    blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
    psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')
    psi4.set_options({'scf_type': 'pk', 'e_convergence': 1e-11, 'd_convergence': 1e-9})
    erhf = psi4.energy('scf')
    psi4.core.clean()
    wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
    bs = wfn.basisset(); nbf = bs.nbf()
    mints = psi4.core.MintsHelper(bs)
    S = mints.ao_overlap().to_array(); T = mints.ao_kinetic().to_array(); ERI = mints.ao_eri().to_array()
    Vunit, bmol = [], bs.molecule()
    for a in range(nat):
        for b in range(nat): bmol.set_nuclear_charge(b, 1.0 if b == a else 0.0)
        Vunit.append(psi4.core.MintsHelper(bs).ao_potential().to_array())
    for b in range(nat): bmol.set_nuclear_charge(b, Z[b])
    assert np.abs(sum(Z[a] * Vunit[a] for a in range(nat)) - mints.ao_potential().to_array()).max() < 1e-10
    atom_of = np.zeros(nbf, int)
    for sh in range(bs.nshell()):
        s = bs.shell(sh); atom_of[s.function_index:s.function_index + s.nfunction] = s.ncenter
    first = [int(np.where(atom_of == a)[0][0]) for a in range(nat)]
    q = np.zeros((nf, nat))
    for a in range(nat): q[frag[a], a] = Z[a]
    for D, A in bonds: q[frag[D], D] -= 1; q[frag[A], D] += 1
    proj = {}
    for b, (D, A) in enumerate(bonds):
        d = R[A] - R[D]; rot = smallest_rotation(d / np.linalg.norm(d))
        c = hyb.copy()
        for rows in (slice(2, 5), slice(6, 9)): c[rows] = rot @ c[rows]
        Sc = S[:, first[D]:first[D] + c.shape[0]] @ c
        for side in (0, 1):
            proj[b, side] = SHIFT * sum(np.outer(Sc[:, j], Sc[:, j]) for j in range(c.shape[1]) if flags[j][side])

    def nmer(X, dens):
        held = {a for a in range(nat) if frag[a] in X} | {D for D, A in bonds if frag[A] in X}
        idx = np.array([i for i in range(nbf) if atom_of[i] in held]); ix = np.ix_(idx, idx)
        qx = q[list(X)].sum(0)
        H = T + sum(qx[a] * Vunit[a] for a in held)
        for b, (D, A) in enumerate(bonds):
            inD, inA = frag[D] in X, frag[A] in X
            if inD != inA: H = H + proj[b, 0 if inD else 1]
        V = np.zeros((nbf, nbf))
        for K in range(nf):
            if K in X: continue
            V += sum(q[K, a] * Vunit[a] for a in range(nat) if q[K, a] != 0)
            V += np.einsum('mnls,ls->mn', ERI, dens[K], optimize=True)
        h = (H + V)[ix]; s = S[ix]; eri = ERI[np.ix_(idx, idx, idx, idx)]
        nocc = int(round(sum(qx[a] for a in held))) // 2
        enuc = sum(qx[a] * qx[b] / np.linalg.norm(R[a] - R[b]) for a, b in itertools.combinations(sorted(held), 2))
        e, U = np.linalg.eigh(s); Xo = U / np.sqrt(e)
        F = h; Eold = 0; fs, es = [], []
        for it in range(300):
            w, C = np.linalg.eigh(Xo.T @ F @ Xo); C = Xo @ C[:, :nocc]; Dm = 2 * C @ C.T
            F = h + np.einsum('mnls,ls->mn', eri, Dm, optimize=True) - 0.5 * np.einsum('mlns,ls->mn', eri, Dm, optimize=True)
            E = 0.5 * np.sum(Dm * (h + F)) + enuc
            err = F @ Dm @ s - s @ Dm @ F
            if abs(E - Eold) < 1e-12 and np.abs(err).max() < 1e-9: break
            Eold = E; fs.append(F); es.append(err); fs, es = fs[-8:], es[-8:]
            m = len(fs); B = -np.ones((m + 1, m + 1)); B[m, m] = 0
            for i in range(m):
                for j in range(m): B[i, j] = np.sum(es[i] * es[j])
            rhs = np.zeros(m + 1); rhs[m] = -1
            F = sum(c * f for c, f in zip(np.linalg.lstsq(B, rhs, rcond=None)[0][:m], fs))
        Dfull = np.zeros((nbf, nbf)); Dfull[ix] = Dm
        Vx = np.zeros((nbf, nbf)); Vx[ix] = V[ix]
        return E - np.sum(Dm * V[ix]), Dfull, Vx

    dens = [np.zeros((nbf, nbf)) for _ in range(nf)]; Ep = [0.0] * nf
    for sweep in range(100):
        old = list(Ep)
        for I in range(nf): Ep[I], dens[I], _ = nmer((I,), dens)
        if max(abs(a - b) for a, b in zip(Ep, old)) < 1e-10: break
    E2 = sum(Ep); pair = {}
    for I, J in itertools.combinations(range(nf), 2):
        e, D, V = nmer((I, J), dens)
        pair[I, J] = (e - Ep[I] - Ep[J], np.sum((D - dens[I] - dens[J]) * V))
        E2 += sum(pair[I, J])
    name = os.path.basename(path)
    print('%s: RHF %.10f FMO2 %.10f (%+.2f kcal/mol)' % (name, erhf, E2, (E2 - erhf) * 627.51))
    print('  monomers E\' ' + ' '.join('%.9f' % e for e in Ep))
    for (I, J), (de, tr) in sorted(pair.items(), key=lambda x: (x[0][1], x[0][0])):
        print('  pair %d-%d EIJ-EI-EJ %.10f dDIJ*VIJ %.10f tot %.3f kcal/mol' % (J + 1, I + 1, de, tr, (de + tr) * 627.51))
    for I in range(nf):
        for b, (D, A) in enumerate(bonds):
            if I in (frag[D], frag[A]): continue
            for side in (0, 1):
                print('  monomer %d: %.5f electrons in the side-%d hybrids of bond %d' % (I + 1, np.sum(dens[I] * proj[b, side]) / SHIFT, side, b + 1))
    if nbody >= 3:
        E3 = E2
        for I, J, K in itertools.combinations(range(nf), 3):
            e, D, V = nmer((I, J, K), dens)
            E3 += e + np.sum((D - dens[I] - dens[J] - dens[K]) * V) - sum(sum(pair[p]) for p in ((I, J), (I, K), (J, K))) - Ep[I] - Ep[J] - Ep[K]
        print('%s: FMO3 %.10f (%+.2f kcal/mol)' % (name, E3, (E3 - erhf) * 627.51))


for d in decks: run(d)
