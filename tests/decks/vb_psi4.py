# References of the vb_* energy decks, recomputed outside korvid from psi4 1.3.2 (bohr geometries,
# Cartesian d, tight convergence):
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 vb_psi4.py
# H2 (R = 1.4 bohr on z), STO-3G: the valence-bond structures over the two atomic 1s functions a, b
# as two-electron spatial functions (covalent a(1)b(2) + b(1)a(2), ionic a(1)a(2) and b(1)b(2)),
# their overlap and Hamiltonian from psi4's AO integrals, the generalised eigenproblem and the
# Mulliken weights c_I sum_J S_IJ c_J; psi4's RHF and full CI beside them.
# H2 6-31G**: RHF and CASSCF(2,2). Two H2 40 bohr apart (R = 1.4 and 2.0), STO-3G: CASSCF with one
# restricted doubly occupied and two active orbitals, and the full CI of the four functions. LiH (R = 3.015 bohr), 6-31G: CASSCF with one
# restricted doubly occupied and two active orbitals.
# BeH2- and MgH2- (6-31G*, ROHF doublet): the singly occupied orbital on the metal by p shell.
import numpy as np, scipy.linalg as sl
import psi4

psi4.set_memory('2 GB'); psi4.set_num_threads(2)
psi4.core.set_output_file('vb_psi4.out', False)
TIGHT = {'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-10, 'puream': False,
         'mcscf_e_convergence': 1e-12, 'mcscf_r_convergence': 1e-9, 'mcscf_maxiter': 300}

def molecule(text):
    return psi4.geometry("units bohr\nsymmetry c1\nno_reorient\nno_com\n" + text)

def h2_sto3g():
    psi4.core.clean()
    mol = molecule("H 0 0 -0.7\nH 0 0 0.7")
    psi4.set_options(dict(TIGHT, basis='sto-3g'))
    e, wfn = psi4.energy('scf', return_wfn=True)
    print('H2 STO-3G RHF', repr(e))
    print('H2 STO-3G FCI', repr(psi4.energy('fci', ref_wfn=wfn)))
    m = psi4.core.MintsHelper(wfn.basisset())
    S = np.asarray(m.ao_overlap()); H = np.asarray(m.ao_kinetic()) + np.asarray(m.ao_potential())
    I = np.asarray(m.ao_eri())  # chemists' (pq|rs)
    enuc = mol.nuclear_repulsion_energy()
    a, b = 0, 1
    # Two-electron spatial functions as lists of (coefficient, orbital of electron 1, of electron 2).
    cov = [(1.0, a, b), (1.0, b, a)]
    ion_a = [(1.0, a, a)]
    ion_b = [(1.0, b, b)]
    def me(F, G):
        s = h = 0.0
        for cf, f1, f2 in F:
            for cg, g1, g2 in G:
                s += cf * cg * S[f1, g1] * S[f2, g2]
                h += cf * cg * (H[f1, g1] * S[f2, g2] + S[f1, g1] * H[f2, g2] + I[f1, g1, f2, g2])
        return s, h
    structs = [cov, ion_a, ion_b]
    Ss = np.array([[me(F, G)[0] for G in structs] for F in structs])
    Hs = np.array([[me(F, G)[1] for G in structs] for F in structs])
    print('H2 STO-3G Heitler-London', repr(Hs[0, 0] / Ss[0, 0] + enuc))
    w, v = sl.eigh(Hs, Ss)
    c = v[:, 0]
    print('H2 STO-3G three structures', repr(w[0] + enuc))
    print('H2 STO-3G Mulliken weights', ' '.join('%.4f' % x for x in c * (Ss @ c)))
    # The covalent structure and one ionic one: a 2x2 non-orthogonal CI.
    w2, v2 = sl.eigh(Hs[:2, :2], Ss[:2, :2])
    c2 = v2[:, 0]
    print('H2 STO-3G two structures (1 2), (1 1)', repr(w2[0] + enuc))
    print('H2 STO-3G two structures Mulliken weights', ' '.join('%.4f' % x for x in c2 * (Ss[:2, :2] @ c2)))

def h2_631gss():
    psi4.core.clean()
    molecule("H 0 0 -0.7\nH 0 0 0.7")
    psi4.set_options(dict(TIGHT, basis='6-31g**'))
    e, wfn = psi4.energy('scf', return_wfn=True)
    print('H2 6-31G** RHF', repr(e))
    psi4.set_options({'restricted_docc': [0], 'active': [2]})
    print('H2 6-31G** CASSCF(2,2)', repr(psi4.energy('casscf', ref_wfn=wfn)))

def casscf_one_core(name, geometry, basis):
    psi4.core.clean()
    psi4.core.clean_options()
    molecule(geometry)
    psi4.set_options(dict(TIGHT, basis=basis))
    e, wfn = psi4.energy('scf', return_wfn=True)
    print(name, basis, 'RHF', repr(e))
    psi4.set_options({'restricted_docc': [1], 'active': [2]})
    print(name, basis, 'CASSCF(1 docc, 2 active)', repr(psi4.energy('casscf', ref_wfn=wfn)))

h2_sto3g()
h2_631gss()
casscf_one_core('two H2', "H 0 0 -0.7\nH 0 0 0.7\nH 0 0 40.0\nH 0 0 42.0", 'sto-3g')
casscf_one_core('LiH', "Li 0 0 0\nH 0 0 3.015", '6-31g')

# Two H2 40 bohr apart as two VB groups: the product of the two molecules' full CI; the full CI of
# the four functions together differs from it only by the dispersion at 40 bohr.
psi4.core.clean()
psi4.core.clean_options()
molecule("H 0 0 -0.7\nH 0 0 0.7\nH 0 0 40.0\nH 0 0 42.0")
psi4.set_options(dict(TIGHT, basis='sto-3g'))
e, wfn = psi4.energy('scf', return_wfn=True)
print('two H2 sto-3g FCI', repr(psi4.energy('fci', ref_wfn=wfn)))

# H2 6-31G: the Heitler-London function over the inner s function of each atom (AO 1 and 3 of the
# run, indices 0 and 2 here), from psi4's AO integrals; the two functions are normalised by the
# structure overlap.
def h2_631g_inner_hl():
    psi4.core.clean()
    psi4.core.clean_options()
    mol = molecule("H 0 0 -0.7\nH 0 0 0.7")
    # The hydrogen 6-31G digits korvid uses (its second exponent is 2.8253944, psi4's file has
    # 2.8253937: 4e-8 in this energy, which hangs on the inner functions alone).
    psi4.basis_helper('''
cartesian
****
H 0
S 3 1.00
  18.731137  0.033494604341
  2.8253944  0.234726953509
  0.64012169 0.813757326131
S 1 1.00
  0.16127776 1.0
****
''', name='korvid_631g', set_option=True)
    psi4.set_options(TIGHT)
    e, wfn = psi4.energy('scf', return_wfn=True)
    print('H2 6-31G (korvid digits) RHF', repr(e))
    m = psi4.core.MintsHelper(wfn.basisset())
    S = np.asarray(m.ao_overlap()); H = np.asarray(m.ao_kinetic()) + np.asarray(m.ao_potential())
    I = np.asarray(m.ao_eri())
    a, b = 0, 2
    s = h = 0.0
    for f1, f2 in ((a, b), (b, a)):
        for g1, g2 in ((a, b), (b, a)):
            s += S[f1, g1] * S[f2, g2]
            h += H[f1, g1] * S[f2, g2] + S[f1, g1] * H[f2, g2] + I[f1, g1, f2, g2]
    print('H2 6-31G Heitler-London over AO 1 and 3', repr(h / s + mol.nuclear_repulsion_energy()))

h2_631g_inner_hl()

def h3_spin_density():
    # Linear H3 doublet, STO-3G: the full CI and the Mulliken spin populations of its alpha minus
    # beta density (one function per atom) for vb_h3_spden.
    psi4.core.clean()
    psi4.core.clean_options()
    molecule("0 2\nH 0 0 -1.6\nH 0 0 0.0\nH 0 0 2.0")
    psi4.set_options(dict(TIGHT, basis='sto-3g', reference='rohf', opdm=True, r_convergence=1e-9))
    e, wfn = psi4.energy('fci', return_wfn=True)
    S = wfn.S().to_array()
    pops = np.einsum('pq,pq->p', wfn.Da().to_array() - wfn.Db().to_array(), S)
    print('H3 STO-3G FCI', repr(e), 'spin populations', [repr(x) for x in pops])

h3_spin_density()

def two_h2_first_active():
    # Two H2 (R = 1.4 and 2.0, 40 bohr apart), STO-3G: CASSCF with the R = 2.0 molecule's bonding
    # orbital doubly occupied and the R = 1.4 molecule's two orbitals active (start orbitals
    # reordered so), for the $LMOTRAN swap of vb_lmo_starts.sh.
    psi4.core.clean()
    psi4.core.clean_options()
    molecule("H 0 0 -0.7\nH 0 0 0.7\nH 0 0 40.0\nH 0 0 42.0")
    psi4.set_options(dict(TIGHT, basis='sto-3g'))
    e, wfn = psi4.energy('scf', return_wfn=True)
    C = wfn.Ca().to_array()
    eps = wfn.epsilon_a().to_array()
    on1 = sorted([k for k in range(4) if abs(C[0, k]) + abs(C[1, k]) > 1e-6], key=lambda k: eps[k])
    on2 = sorted([k for k in range(4) if k not in on1], key=lambda k: eps[k])
    order = [on2[0], on1[0], on1[1], on2[1]]
    wfn.Ca().np[:, :] = C[:, order]
    wfn.Cb().np[:, :] = C[:, order]
    psi4.set_options({'restricted_docc': [1], 'active': [2]})
    print('two H2, R = 1.4 active: CASSCF', repr(psi4.energy('casscf', ref_wfn=wfn)))
    psi4.core.clean_options()

two_h2_first_active()

def acetylene_pi_pair():
    # Acetylene on z (STO-3G, D2h): CASSCF(2,2) over the pi bond along x and its antibonding
    # partner (B3u and B2g), everything else doubly occupied; for vb_c2h2_canonpi.
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry("units bohr\nno_reorient\nno_com\nC 0 0 1.1365\nC 0 0 -1.1365\nH 0 0 3.1396\nH 0 0 -3.1396")
    psi4.set_options(dict(TIGHT, basis='sto-3g'))
    e, wfn = psi4.energy('scf', return_wfn=True)
    print('acetylene sto-3g RHF', repr(e))
    psi4.set_options({'restricted_docc': [3, 0, 0, 0, 0, 2, 1, 0], 'active': [0, 0, 1, 0, 0, 0, 0, 1]})
    print('acetylene sto-3g CASSCF pi_x pair', repr(psi4.energy('casscf', ref_wfn=wfn)))
    psi4.core.clean_options()

acetylene_pi_pair()

def linear_hydride_anion_somo(el, r, basis):
    # The anion radical of a linear hydride (X at the origin, H at +-r bohr on z), ROHF doublet:
    # the singly occupied orbital's coefficients on X per p and d shell along its own direction
    # across the axis (x and y parts combined, d from xz and yz), normalised; for the pi entries
    # of vb_vbolib.sh.
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry("-1 2\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n%s 0 0 0\nH 0 0 %r\nH 0 0 %r" % (el, r, -r))
    psi4.set_options(dict(TIGHT, basis=basis, reference='rohf'))
    e, wfn = psi4.energy('scf', return_wfn=True)
    C = np.asarray(wfn.Ca())
    somo = C[:, wfn.nbeta()]
    bas = wfn.basisset()
    parts = []
    for s in range(bas.nshell()):
        sh = bas.shell(s)
        if sh.ncenter != 0 or sh.am == 0: continue
        f = bas.shell_to_basis_function(s)
        c = somo[f:f + sh.nfunction]
        parts.append((c[0], c[1]) if sh.am == 1 else (c[2], c[4]))  # x, y; or xz, yz
    d = np.array(parts[0]) / np.linalg.norm(parts[0])
    v = np.array([p[0] * d[0] + p[1] * d[1] for p in parts])
    v /= np.linalg.norm(v) * np.sign(v[np.argmax(abs(v))])
    print('%sH2- %s ROHF' % (el, basis), repr(e), 'SOMO on %s by p/d shell' % el, ' '.join('%.6f' % x for x in v))
    psi4.core.clean_options()

linear_hydride_anion_somo('Be', 1.326 / 0.529177249, '6-31g*')
linear_hydride_anion_somo('Mg', 1.703 / 0.529177249, '6-31g*')
