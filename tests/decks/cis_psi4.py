# References of the cis_* decks. python3 cis_psi4.py writes cis_water.in (and cis_h2co.in,
# cis_nh3.in); run
#   psi4 -i cis_water.in -o cis_water.out
# RHF/6-31G(d) at the decks' bohr geometries, korvid's N-31G digits typed into psi4's basis block
# (Cartesian d, scf_type pk, tight convergence). psi4 has no CIS, so from its MO integrals the
# script builds the spin-adapted CIS matrices in numpy
#   singlet A(ia,jb) = d_ij d_ab (e_a - e_i) + 2 (ia|jb) - (ij|ab),  triplet without 2 (ia|jb),
# over active occupied i, j (the first NCORE orbitals frozen) and all virtuals a, b, diagonalises
# them fully and prints REF lines: excitation energies, the ground-to-excited transition dipoles
# (sqrt(2) sum X_ia <i|r|a>), oscillator strengths 2/3 dE |d|^2, the total dipole of the unrelaxed
# state density of state 1 (SCF density plus -C_o X'X C_o' + C_v X X' C_v', about the origin, which
# is the same as about the centre of mass for a neutral molecule), and the natural occupation
# numbers of that density.
import psi4_ref_common as P

mols = {
    'water': ([('O', 0.0, 0.0, -0.12), ('H', 0.0, 1.43, 0.98), ('H', 0.0, -1.43, 0.98)], 5, [0, 1]),
    'h2co': ([('C', 0.0, 0.0, -1.0), ('O', 0.0, 0.0, 1.28), ('H', 0.0, 1.77, -2.1), ('H', 0.0, -1.77, -2.1)],
             8, [0, 2]),
    'nh3': ([('N', 0.0, 0.0, 0.2), ('H', 1.77, 0.0, -0.5), ('H', -0.885, 1.532864964698456, -0.5),
             ('H', -0.885, -1.532864964698456, -0.5)], 5, [1]),
}
body = r'''
import numpy as np
mints = core.MintsHelper(w.basisset())
I = mints.ao_eri().to_array(); S = w.S().to_array()
C = w.Ca().to_array(); eps = w.epsilon_a().to_array()
dip = [m.to_array() for m in mints.ao_dipole()]   # -r integrals
mol = w.molecule()
nuc = np.array([sum(mol.Z(a) * mol.xyz(a)[k] for a in range(mol.natom())) for k in range(3)])
nmo = C.shape[1]; na = NA
D0 = 2 * C[:, :na] @ C[:, :na].T
print_out('REF E %.12f\n' % e)
for nc in NCORES:
    o = na - nc; v = nmo - na
    Ca = C[:, nc:na]; Cv = C[:, na:]
    ovov = np.einsum('pi,qa,rj,sb,pqrs->iajb', Ca, Cv, Ca, Cv, I, optimize=True)
    oovv = np.einsum('pi,qj,ra,sb,pqrs->ijab', Ca, Ca, Cv, Cv, I, optimize=True)
    de = (eps[na:][None, :] - eps[nc:na][:, None]).reshape(-1)
    for mult, f in ((1, 2.0), (3, 0.0)):
        A = np.diag(de) + f * ovov.reshape(o * v, o * v) - oovv.transpose(0, 2, 1, 3).reshape(o * v, o * v)
        w_, X = np.linalg.eigh(A)
        tag = 'NC%d M%d' % (nc, mult)
        print_out('REF %s DE' % tag + ''.join(' %.12f' % x for x in w_[:12]) + '\n')
        if mult == 1:
            mo = [Ca.T @ d @ Cv for d in dip]
            for k in range(6):
                x = X[:, k].reshape(o, v)
                t = np.array([-np.sqrt(2) * np.sum(x * mo[c]) for c in range(3)])
                fo = 2.0 / 3.0 * w_[k] * t @ t
                print_out('REF %s STATE %d |D| %.10f F %.10f\n' % (tag, k + 1, np.linalg.norm(t), fo))
        x = X[:, 0].reshape(o, v)
        dP = -Ca @ (x @ x.T) @ Ca.T + Cv @ (x.T @ x) @ Cv.T
        P1 = D0 + dP
        mu = np.array([np.sum(P1 * dip[c]) for c in range(3)]) + nuc
        print_out('REF %s STATE1 DIPOLE %.10f %.10f %.10f TRACE %.3e\n' % (tag, mu[0], mu[1], mu[2], np.sum(dP * S)))
        s, U = np.linalg.eigh(S); Sh = U @ np.diag(np.sqrt(s)) @ U.T
        occ = np.sort(np.linalg.eigvalsh(Sh @ P1 @ Sh))[::-1]
        print_out('REF %s STATE1 NOOCC' % tag + ''.join(' %.6f' % x for x in occ[:na + 2]) + '\n')
'''
for name, (atoms, na, ncores) in mols.items():
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    elems = sorted(set(a[0] for a in atoms), key=lambda e: 'HCNO'.index(e))
    txt = '''memory 1 gb
%s
%s
set {
%s
}
e, w = energy('scf', return_wfn=True)
''' % (P.molecule(geo), P.basis_block(elems), P.scf_options(reference=None)) + body.replace('NA', str(na)).replace('NCORES', str(ncores))
    open('cis_%s.in' % name, 'w').write(txt)

# Gradient references: five-point differences (step 0.002 bohr) of the lowest singlet and triplet
# CIS energies, all electrons and with the 1s orbitals of the heavy atoms frozen, for the unique
# coordinates: water O z, z and y of the hydrogen at +y (cis_water_fd.in); formaldehyde C z, O z,
# y and z of the hydrogen at +y (cis_h2co_fd.in). REF FD lines in the output after
#   psi4 -i cis_water_fd.in -o cis_water_fd.out
def fd_input(base, na, ncores, coords, elems):
    return '''memory 1 gb
set {
%s
}
%s
import numpy as np
def cis_lowest(geo):
    m = geometry(geo)
    e, w = energy('scf', molecule=m, return_wfn=True)
    mints = core.MintsHelper(w.basisset())
    I = mints.ao_eri().to_array()
    C = w.Ca().to_array(); eps = w.epsilon_a().to_array()
    nmo = C.shape[1]; na = %d
    out = {}
    for nc in %s:
        o = na - nc; v = nmo - na
        Ca = C[:, nc:na]; Cv = C[:, na:]
        ovov = np.einsum('pi,qa,rj,sb,pqrs->iajb', Ca, Cv, Ca, Cv, I, optimize=True).reshape(o * v, o * v)
        oovv = np.einsum('pi,qj,ra,sb,pqrs->ijab', Ca, Ca, Cv, Cv, I, optimize=True).transpose(0, 2, 1, 3).reshape(o * v, o * v)
        de = (eps[na:][None, :] - eps[nc:na][:, None]).reshape(-1)
        for mult, f in ((1, 2.0), (3, 0.0)):
            out[(nc, mult)] = e + np.linalg.eigvalsh(np.diag(de) + f * ovov - oovv)[0]
    return out
base = %s
h = 0.002
for name, atom, k in %s:
    es = []
    for s in (-2, -1, 1, 2):
        g = [list(a) for a in base]
        g[atom][k] += s * h
        es.append(cis_lowest('units bohr\\nsymmetry c1\\nno_reorient\\nno_com\\n0 1\\n' +
                             '\\n'.join('%%s %%.12f %%.12f %%.12f' %% tuple(a) for a in g)))
    for key in sorted(es[0]):
        d = (es[0][key] - 8 * es[1][key] + 8 * es[2][key] - es[3][key]) / (12 * h)
        print_out('REF FD NC%%d M%%d %%s %%.9f\\n' %% (key[0], key[1], name, d))
''' % (P.scf_options(reference=None), P.basis_block(elems), na, repr(ncores), repr(base), repr(coords))
open('cis_water_fd.in', 'w').write(fd_input([['O', 0.0, 0.0, -0.12], ['H', 0.0, 1.43, 0.98], ['H', 0.0, -1.43, 0.98]],
                                            5, (0, 1), (('O Z', 0, 3), ('H Y', 1, 2), ('H Z', 1, 3)), ['O', 'H']))
open('cis_h2co_fd.in', 'w').write(fd_input([['C', 0.0, 0.0, -1.0], ['O', 0.0, 0.0, 1.28], ['H', 0.0, 1.77, -2.1],
                                             ['H', 0.0, -1.77, -2.1]], 8, (0, 2),
                                            (('C Z', 0, 3), ('O Z', 1, 3), ('H Y', 2, 2), ('H Z', 2, 3)), ['H', 'C', 'O']))

# Relaxed-dipole references: the SCF energy and the lowest singlet CIS excitation energy of water
# (O 1s frozen and all electrons) in uniform fields F = 0, +-0.001, +-0.002 along z (psi4
# perturb_h with perturb_dipole), REF FF lines in cis_water_ff.out after
#   psi4 -i cis_water_ff.in -o cis_water_ff.out
# The five-point derivative of the SCF energy reproduces the SCF dipole that psi4 prints, which
# fixes the sign of the field; the state dipole is the SCF dipole plus the same derivative of the
# excitation energy.
ff = '''memory 1 gb
set {
%s
}
%s
%s
import numpy as np
def run(F):
    core.clean()
    psi4.set_options({'perturb_h': True, 'perturb_with': 'dipole', 'perturb_dipole': [0.0, 0.0, F]})
    e, w = energy('scf', return_wfn=True)
    mints = core.MintsHelper(w.basisset())
    I = mints.ao_eri().to_array()
    C = w.Ca().to_array(); eps = w.epsilon_a().to_array()
    nmo = C.shape[1]; na = 5
    out = [e]
    for nc in (1, 0):
        o = na - nc; v = nmo - na
        Ca = C[:, nc:na]; Cv = C[:, na:]
        ovov = np.einsum('pi,qa,rj,sb,pqrs->iajb', Ca, Cv, Ca, Cv, I, optimize=True).reshape(o * v, o * v)
        oovv = np.einsum('pi,qj,ra,sb,pqrs->ijab', Ca, Ca, Cv, Cv, I, optimize=True).transpose(0, 2, 1, 3).reshape(o * v, o * v)
        de = (eps[na:][None, :] - eps[nc:na][:, None]).reshape(-1)
        out.append(np.linalg.eigvalsh(np.diag(de) + 2.0 * ovov - oovv)[0])
    return out
core.clean()
psi4.set_options({'perturb_h': False})
e0, w0 = energy('scf', return_wfn=True)
oeprop(w0, 'DIPOLE')
h = 0.001
r = [run(s * h) for s in (-2, -1, 1, 2)]
d = [(r[0][k] - 8 * r[1][k] + 8 * r[2][k] - r[3][k]) / (12 * h) for k in range(3)]
print_out('REF FF dE(SCF)/dF %%.10f SCF DIPOLE Z %%.10f\\n' %% (d[0], variable('SCF DIPOLE Z') / 2.541746473))
print_out('REF FF dw/dF NC1 %%.10f NC0 %%.10f\\n' %% (d[1], d[2]))
''' % (P.scf_options(reference=None), P.basis_block(['O', 'H']),
       P.molecule('O 0.0 0.0 -0.12\nH 0.0 1.43 0.98\nH 0.0 -1.43 0.98'))
open('cis_water_ff.in', 'w').write(ff)

# The digits_water_cis_* decks: the same gradient and field references at the geometry of the
# digits decks (O at the origin, H at (0, +-1.430522676972, 1.109269235644)):
#   psi4 -i cis_water_digits_fd.in -o cis_water_digits_fd.out
#   psi4 -i cis_water_digits_ff.in -o cis_water_digits_ff.out
digits = [['O', 0.0, 0.0, 0.0], ['H', 0.0, 1.430522676972, 1.109269235644], ['H', 0.0, -1.430522676972, 1.109269235644]]
open('cis_water_digits_fd.in', 'w').write(fd_input(digits, 5, (0, 1), (('O Z', 0, 3), ('H Y', 1, 2), ('H Z', 1, 3)),
                                                   ['O', 'H']))
open('cis_water_digits_ff.in', 'w').write(ff.replace('O 0.0 0.0 -0.12\nH 0.0 1.43 0.98\nH 0.0 -1.43 0.98\n',
                                                     '\n'.join('%s %r %r %r' % tuple(a) for a in digits) + '\n'))
