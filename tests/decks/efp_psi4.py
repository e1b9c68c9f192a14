# Writes the psi4 1.3.2 inputs behind the effective-fragment reference decks: the deck's bohr
# geometry in C1 and its $DATA shells typed into psi4's basis block (Cartesian, puream false), and
# the fragment points of its potential group, which these decks write in the laboratory frame.
#   - a group of charges only: psi4's own SCF with the charges as external charges (QMMM extern,
#     addChargeBohr), and the same energy from a plain RHF on psi4's integrals as a cross-check;
#   - a group with dipoles, quadrupoles, octupoles: an RHF on psi4's integrals (scf_type pk
#     integrals from MintsHelper) whose core Hamiltonian holds the multipole potential of every
#     point, from psi4's multipole-potential integrals (derivatives of 1/|r - C| with respect to
#     C up to third order, weighted by the Taylor factors of the raw moments), and whose nuclear
#     energy holds the classical energy of the nuclei in the same potential.
# The moments of these decks are traceless, so that the potential has no contact term.
# Run from a scratch directory:
#   python3 <tree>/tests/decks/efp_psi4.py <tree>/tests/decks/efp_charges.inp > efp_charges.in
#   psi4 -i efp_charges.in -o efp_charges.out; grep 'REFERENCE' efp_charges.out
import sys


def groups(text):
    """The deck's groups: name -> list of lines between the group card and $END."""
    out, cur, name = {}, None, None
    for line in text.split('\n'):
        s = line.strip()
        if line.startswith(' $') and cur is None:
            name = s.split()[0][1:].upper()
            cur = []
            if s.upper().endswith('$END') and len(s.split()) > 1:
                out[name] = [s]
                cur = None
            continue
        if cur is not None:
            if s.upper().startswith('$END'):
                out[name] = cur
                cur = None
            else:
                cur.append(line)
    return out


def molecule_and_basis(data):
    atoms, basis = [], []
    i = 2
    while i < len(data):
        f = data[i].split()
        if not f:
            i += 1
            continue
        if len(f) == 5:
            atoms.append((f[0], f[2], f[3], f[4]))
            # One basis block per element: the decks give every atom of an element the same shells.
            seen = f[0] in [b[1].split()[0] for b in basis]
            basis.append(['****', '%s 0' % f[0]])
            if seen:
                basis[-1].append('skip')
            i += 1
            continue
        n = int(f[1])
        kind = 'SP' if f[0] == 'L' else f[0]
        basis[-1].append('%s %d 1.00' % (kind, n))
        for p in data[i + 1:i + 1 + n]:
            q = p.split()
            basis[-1].append(' ' + ' '.join(q[1:]))
        i += n + 1
    return atoms, basis


def sections(lines):
    """COORDINATES and the multipole sections of a potential group (after its title)."""
    out, cur = {}, None
    joined = []
    for line in lines[1:]:
        if joined and joined[-1].rstrip().endswith('>'):
            joined[-1] = joined[-1].rstrip()[:-1] + ' ' + line
        else:
            joined.append(line)
    for line in joined:
        f = line.split()
        if not f:
            continue
        w = f[0].upper()[:8]
        if cur is None:
            cur = w
            out[cur] = {}
            continue
        if w == 'STOP':
            cur = None
            continue
        out[cur][f[0].upper()] = [float(x) for x in f[1:] if x != '>']
    return out


def main():
    deck = open(sys.argv[1]).read()
    g = groups(deck)
    atoms, basis = molecule_and_basis(g['DATA'])
    efrag = g['EFRAG']
    potential = [l.split('=')[1].strip() for l in efrag if 'FRAGNAME' in l.upper()][0]
    sec = sections(g[potential.upper()])
    coords = sec['COORDINA']
    # The decks place their group where it is written: the $EFRAG points are its own points.
    for line in efrag[2:5]:
        f = line.split()
        assert all(abs(float(a) - b) < 1e-12 for a, b in zip(f[1:4], coords[f[0].upper()][:3])), line
    points = []
    for name, c in coords.items():
        mono = sec.get('MONOPOLE', {}).get(name, [0.0, 0.0])
        points.append({'xyz': c[:3], 'q': mono[0] + mono[1],
                       'dip': sec.get('DIPOLES', {}).get(name, [0.0] * 3),
                       'quad': sec.get('QUADRUPO', {}).get(name, [0.0] * 6),
                       'oct': sec.get('OCTUPOLE', {}).get(name, [0.0] * 10)})
    charges_only = not any(k in sec for k in ('DIPOLES', 'QUADRUPO', 'OCTUPOLE'))
    geo = '\n'.join('%s %s %s %s' % a for a in atoms)
    bas = '\n'.join('\n'.join(b) for b in basis if 'skip' not in b) + '\n****'
    print('''memory 2 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
%s
}
basis {
cartesian
%s
}
set {
scf_type pk
puream false
e_convergence 1e-12
d_convergence 1e-10
ints_tolerance 1e-20
reference rhf
}
import numpy as np
points = %r
''' % (geo, bas, points))
    print(r'''
mol = psi4.core.get_active_molecule()
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
mints = psi4.core.MintsHelper(wfn.basisset())
S = np.asarray(mints.ao_overlap())
H = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
I = np.asarray(mints.ao_eri())
enuc = mol.nuclear_repulsion_energy()
nel = sum(int(mol.Z(a)) for a in range(mol.natom()))
# Taylor factors of the raw moments: components xx yy zz xy xz yz and
# xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz, each counted as often as its index tuples.
qmult = [1, 1, 1, 2, 2, 2]
omult = [1, 1, 1, 3, 3, 3, 3, 3, 3, 6]
V = np.zeros_like(H)
for p in points:
    mp = [np.asarray(x) for x in mints.ao_efp_multipole_potential(p['xyz'])]
    # psi4's matrices are the integrals of 1/|r-C| and its C derivatives; the electrons see -phi.
    phi = p['q'] * mp[0]
    phi += sum(p['dip'][k] * mp[1 + k] for k in range(3))
    phi += sum(0.5 * qmult[k] * p['quad'][k] * mp[4 + k] for k in range(6))
    phi += sum(omult[k] / 6.0 * p['oct'][k] * mp[10 + k] for k in range(10))
    V -= phi
    # The nuclei in the same potential, from the derivatives of 1/R written out.
    for a in range(mol.natom()):
        r = np.array([mol.x(a), mol.y(a), mol.z(a)]) - np.array(p['xyz'])
        R = np.linalg.norm(r)
        T1 = r / R**3
        T2 = (3 * np.outer(r, r) - R * R * np.eye(3)) / R**5
        T3 = np.zeros((3, 3, 3))
        for i in range(3):
            for j in range(3):
                for k in range(3):
                    T3[i, j, k] = (15 * r[i] * r[j] * r[k] - 3 * R * R * (r[i] * (j == k) + r[j] * (i == k) + r[k] * (i == j))) / R**7
        q2 = np.zeros((3, 3)); q3 = np.zeros((3, 3, 3))
        for k, (i, j) in enumerate([(0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2)]):
            q2[i, j] = q2[j, i] = p['quad'][k]
        idx = [(0, 0, 0), (1, 1, 1), (2, 2, 2), (0, 0, 1), (0, 0, 2), (0, 1, 1), (1, 1, 2), (0, 2, 2), (1, 2, 2), (0, 1, 2)]
        import itertools
        for k, t in enumerate(idx):
            for perm in set(itertools.permutations(t)):
                q3[perm] = p['oct'][k]
        enuc += mol.Z(a) * (p['q'] / R + p['dip'] @ T1 + 0.5 * np.sum(q2 * T2) + np.sum(q3 * T3) / 6.0)

def rhf(H, enuc):
    X = np.linalg.inv(np.linalg.cholesky(S)).T
    nocc = nel // 2
    F = H.copy()
    Fs, Es = [], []
    for it in range(200):
        e, C = np.linalg.eigh(X.T @ F @ X)
        C = X @ C
        D = C[:, :nocc] @ C[:, :nocc].T
        F = H + 2 * np.einsum('pqrs,rs->pq', I, D) - np.einsum('prqs,rs->pq', I, D)
        E = np.sum(D * (H + F)) + enuc
        err = F @ D @ S - S @ D @ F
        Fs.append(F.copy()); Es.append(err)
        if it > 2 and np.abs(err).max() < 1e-12:
            return E
        n = min(len(Fs), 8)
        B = -np.ones((n + 1, n + 1)); B[n, n] = 0
        for i in range(n):
            for j in range(n):
                B[i, j] = np.sum(Es[-n + i] * Es[-n + j])
        rhs = np.zeros(n + 1); rhs[n] = -1
        c = np.linalg.solve(B, rhs)
        F = sum(c[i] * Fs[-n + i] for i in range(n))
    raise RuntimeError('no convergence')

E = rhf(H + V, enuc)
psi4.core.print_out('\nREFERENCE RHF ON PSI4 INTEGRALS WITH THE FRAGMENT POTENTIAL = %.12f\n' % E)
psi4.core.print_out('REFERENCE NUCLEAR ENERGY WITH THE FRAGMENT POINTS = %.12f\n' % enuc)
''')
    if charges_only:
        print('''
Chrgfield = QMMM()
for p in points:
    Chrgfield.extern.addCharge(p['q'], p['xyz'][0], p['xyz'][1], p['xyz'][2])
psi4.set_global_option_python('EXTERN', Chrgfield.extern)
e_extern = energy('scf')
psi4.core.print_out('REFERENCE PSI4 SCF WITH EXTERNAL CHARGES = %.12f\\n' % e_extern)
''')


main()
