# Writes the psi4 1.3.2 inputs behind the reference values of the lmo_* decks: the decks' bohr
# geometries, korvid's own N-31G digits (basis/data/n31.cpp, with its scale factors) typed into
# psi4's basis block, Cartesian d (puream false), scf_type pk, tight convergence. Each input
# localises the valence orbitals (the core orbital of C, N or O left out, as FCORE does; all the
# doubly occupied orbitals of ROHF) with
# psi4's Localizer (BOYS or PIPEK_MEZEY, LOCAL_CONVERGENCE 1e-12) and prints REF lines:
#   Boys: sum_i |<i|r|i>|^2 of the canonical and of the localized valence orbitals, times
#         6.460574398756 (debye**2), position integrals about the centre of mass with korvid's
#         masses (the origin for methane and water, whose geometries put it there), and the
#         centroid distances from atom 1;
#   Pipek-Mezey: sum_i sum_A (Mulliken gross population of orbital i on atom A)^2, from psi4's
#         overlap and orbital matrices, for the canonical and the localized valence orbitals;
#   SYMLOC (ammonia): psi4 in Cs, where the two components of the e pair are orbitals of their
#         own species; the a1 valence orbitals are localised among themselves, the e pair kept;
# and the dipole of the SCF density (x 2.541766 debye per atomic unit, as korvid prints it).
# Run: python3 lmo_psi4_ref.py && for f in lmo_*.in; do psi4 -i $f -o ${f%.in}.out; done
sets = {
 'H': dict(ex=[13.007734000000001, 1.9620794201388891, 0.44452895298611117, 0.12194915599243858],
           cs=[0.03349460434, 0.2347269535, 0.8137573261, 1.0], shells=[('S',3,1.2),('S',1,1.15)]),
 'C': dict(ex=[3047.52488, 457.369518, 103.948685, 29.2101553, 9.28666296, 3.16392696, 7.86827235, 1.88128854, 0.544249258, 0.15598601904585796],
           cs=[0.001834737132, 0.01403732281, 0.06884262226, 0.2321844432, 0.4679413484, 0.3623119853, -0.1193324198, -0.1608541517, 1.143456438, 1.0],
           cp=[0,0,0,0,0,0,0.06899906659, 0.316423961, 0.7443082909, 1.0], shells=[('S',6,1.0),('SP',3,1.0),('SP',1,1.04)]),
 'N': dict(ex=[4173.51146, 627.457911, 142.902093, 40.2343293, 12.8202129, 4.39043701, 11.862424099581675, 2.77143128966432, 0.7878975580042853, 0.22077415399833406],
           cs=[0.00183477216, 0.013994627, 0.06858655181, 0.232240873, 0.4690699481, 0.3604551991, -0.1149611817, -0.1691174786, 1.145851947, 1.0],
           cp=[0,0,0,0,0,0,0.06757974388, 0.3239072959, 0.7408951398, 1.0], shells=[('S',6,1.0),('SP',3,0.99),('SP',1,0.98)]),
 'O': dict(ex=[5484.67166, 825.234946, 188.046958, 52.9645, 16.8975704, 5.79963534, 15.855133404754618, 3.6730268197122746, 1.034345219875523, 0.2811389239900042],
           cs=[0.00183107443, 0.0139501722, 0.0684450781, 0.232714336, 0.470192898, 0.358520853, -0.1107775495, -0.1480262627, 1.130767015, 1.0],
           cp=[0,0,0,0,0,0,0.07087426823, 0.3397528391, 0.7271585773, 1.0], shells=[('S',6,1.0),('SP',3,0.99),('SP',1,0.98)]),
}
dexp = {'C': 0.8, 'N': 0.8, 'O': 0.8}

def basis_block(elems):
    out = ['basis {', '****']
    for e in elems:
        s = sets[e]; out.append('%s 0' % e); p = 0
        for kind, n, f in s['shells']:
            out.append('%s %d 1.00' % (kind, n))
            for j in range(n):
                ex = f*f*s['ex'][p+j]
                if kind == 'S': out.append(' %.17g %.17g' % (ex, s['cs'][p+j]))
                else: out.append(' %.17g %.17g %.17g' % (ex, s['cs'][p+j], s['cp'][p+j]))
            p += n
        if e != 'H':
            out.append('D 1 1.00'); out.append(' %.17g 1.0' % dexp[e])
        out.append('****')
    out.append('}')
    return '\n'.join(out)

analysis = r'''
import numpy as np
mints = core.MintsHelper(w.basisset())
S = np.asarray(mints.ao_overlap())
# position integrals about korvid's expansion point, the centre of mass with its masses
R = [np.asarray(x) + ORIGIN[k]*S for k, x in enumerate(mints.ao_dipole())]
bs = w.basisset(); mol = w.molecule(); nat = mol.natom()
atom = np.array([bs.function_to_center(f) for f in range(bs.nbf())])
def boys(C): return 6.460574398756*sum(np.sum(np.einsum('mi,mn,ni->i', C, Rk, C)**2) for Rk in R)
def pm(C):
    SC = S @ C
    q = np.array([np.sum((C*SC)[atom == a, :], axis=0) for a in range(nat)])
    return np.sum(q**2)
if KIND == 'SYMLOC':
    # psi4 in Cs keeps the two components of the e pair apart (a' along x, a'' along y, as
    # korvid's symmetry orbitals); the a1 valence orbitals are localised among themselves, the e
    # components may not mix with anything
    C = np.asarray(w.Ca_subset("AO", "OCC")); eps = np.asarray(w.epsilon_a_subset("AO", "OCC"))
    val = list(range(1, C.shape[1]))
    deg = [i for i in val if any(j != i and abs(eps[j] - eps[i]) < 1e-6 for j in val)]
    a1 = [i for i in val if i not in deg]
    loc = core.Localizer.build('BOYS', bs, core.Matrix.from_array(C[:, a1]))
    loc.localize()
    L = np.hstack([np.asarray(loc.L), C[:, deg]])
    core.print_out("REF SYMLOC a1 %s e %s initial %.8f final %.8f\n" % (a1, deg, boys(C[:, val]), boys(L)))
    SETS = []
for spin, Cw, first, last in SETS:
    C = np.asarray(Cw)[:, first:last]
    loc = core.Localizer.build(KIND, bs, core.Matrix.from_array(C))
    loc.localize()
    L = np.asarray(loc.L)
    f = boys if KIND == 'BOYS' else pm
    core.print_out("REF %s %s initial %.8f final %.8f\n" % (KIND, spin, f(C), f(L)))
    if KIND == 'BOYS':
        cen = np.array([[-L[:, i] @ Rk @ L[:, i] for Rk in R] for i in range(L.shape[1])])
        a1 = np.array([mol.x(0), mol.y(0), mol.z(0)]) - np.array(ORIGIN)
        core.print_out("REF CENTROID-DISTANCES %s %s\n" % (spin, " ".join("%.6f" % np.linalg.norm(c - a1) for c in cen)))
D = np.asarray(w.Da_subset("AO")) + np.asarray(w.Db_subset("AO"))
Z = np.array([mol.Z(a) for a in range(nat)]); X = np.array([[mol.x(a), mol.y(a), mol.z(a)] for a in range(nat)])
# ao_dipole carries the electron's charge: mu = sum_A Z_A (R_A - O) + tr(D R)
mu = Z @ (X - np.array(ORIGIN)) + np.array([np.sum(D*Rk) for Rk in R])
core.print_out("REF DIPOLE(DEBYE, 2.541766) %s\n" % " ".join("%.6f" % (2.541766*x) for x in mu))
core.print_out("REF ENERGY %.10f\n" % w.energy())
'''

def make(name, atoms, mult, ref, kind, symmetry='c1', core=1):
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    mass = {'H': 1.007825, 'C': 12.0, 'N': 14.00307, 'O': 15.99491}
    mt = sum(mass[a[0]] for a in atoms)
    origin = [sum(mass[a[0]]*a[k+1] for a in atoms)/mt for k in range(3)]
    # column ranges localised together: the valence orbitals of each spin; for ROHF the doubly
    # (core included: which combination of them is the canonical core depends on how the ROHF
    # orbitals are canonicalised, so the deck sets FCORE=.FALSE.) and the singly occupied apart
    sets_ = {'uhf': "[('ALPHA', w.Ca(), 1, w.nalpha()), ('BETA', w.Cb(), 1, w.nbeta())]",
             'rohf': "[('DOCC', w.Ca(), 0, w.nbeta()), ('SOCC', w.Ca(), w.nbeta(), w.nalpha())]",
             'rhf': "[('RHF', w.Ca(), %d, w.nalpha())]" % core}[ref]
    if kind == 'SYMLOC': sets_ = '[]'
    txt = '''memory 1 gb
molecule m {
units bohr
symmetry %s
no_reorient
no_com
0 %d
%s
}
%s
set {
  puream false
  scf_type pk
  reference %s
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  local_convergence 1e-12
  local_maxiter 1000
  guess core
  maxiter 300
}
e, w = energy('scf', return_wfn=True)
KIND = '%s'
ORIGIN = %r
SETS = %s
%s
''' % (symmetry, mult, geo, basis_block(elems), ref, kind, origin, sets_, analysis)
    open(name + '.in', 'w').write(txt)

methane = [('C', 0.0, 0.0, 0.0), ('H', 1.1846, 1.1846, 1.1846), ('H', -1.1846, -1.1846, 1.1846),
           ('H', -1.1846, 1.1846, -1.1846), ('H', 1.1846, -1.1846, -1.1846)]
# centre of mass at the origin with korvid's masses (O 15.99491, H 1.007825)
water = [('O', 0.0, 0.0, -0.124001923112), ('H', 0.0, 1.4315, 0.984), ('H', 0.0, -1.4315, 0.984)]
ch2 = [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293), ('H', 0.0, -1.870828728, 1.039349293)]
# ammonia as korvid builds it from its C3v unique atoms (N 0 0 0.2, H 1.77 0 -0.45)
h = 1.77*3**0.5/2
nh3 = [('N', 0.0, 0.0, 0.2), ('H', -0.885, h, -0.45), ('H', -0.885, -h, -0.45), ('H', 1.77, 0.0, -0.45)]
make('lmo_methane_boys', methane, 1, 'rhf', 'BOYS')
make('lmo_nh3_boys', nh3, 1, 'rhf', 'BOYS')
make('lmo_nh3_symloc', nh3, 1, 'rhf', 'SYMLOC', 'cs')
make('lmo_water_boys', water, 1, 'rhf', 'BOYS')
make('lmo_water_pop', water, 1, 'rhf', 'PIPEK_MEZEY')
# EDCOMP turns FCORE off: all five orbitals
make('lmo_water_allboys', water, 1, 'rhf', 'BOYS', core=0)
make('lmo_ch2_uhf', ch2, 3, 'uhf', 'BOYS')
make('lmo_ch2_rohf', ch2, 3, 'rohf', 'BOYS')
