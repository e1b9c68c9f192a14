# Writes the psi4 1.3.2 inputs behind the prop_* decks (water.in, nh3.in, ch2.in, ch2rohf.in,
# oh.in): the decks' bohr geometries, korvid's own N-31G digits typed into psi4's basis block,
# Cartesian d (puream false), scf_type pk. Each input prints REF lines: the energy parts from
# traces of psi4's matrices, Mulliken and Loewdin atomic populations (Loewdin with every function
# rescaled to unit norm, as korvid normalises xy, xz, yz), the atomic overlap populations and, for a
# molecule in a coordinate plane, the sigma/pi split of trace(D F), trace(D H), trace(D T).
# Run: python3 prop_psi4_inputs.py && psi4 -i water.in -o water.out (and the others).
import sys
# korvid's N-31G tables (basis/data/n31.cpp) for H, C, N, O and its scale factors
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
def basis_block(elems, dexp=0.8):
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
            out.append('D 1 1.00'); out.append(' %.17g 1.0' % dexp)
        out.append('****')
    out.append('}')
    return '\n'.join(out)

analysis = r'''
import numpy as np
wfn = w
S = wfn.S().to_array(); H = wfn.H().to_array()
mints = core.MintsHelper(wfn.basisset())
T = mints.ao_kinetic().to_array()
Da = wfn.Da().to_array(); Db = wfn.Db().to_array(); Fa = wfn.Fa().to_array(); Fb = wfn.Fb().to_array()
bs = wfn.basisset(); mol = wfn.molecule(); nat = mol.natom(); nbf = bs.nbf()
atom = np.zeros(nbf, int); comp = []
for sh in range(bs.nshell()):
    s = bs.shell(sh); c = s.ncenter; l = s.am; f0 = s.function_index
    lst = []
    for i in range(l+1):
        lx = l - i
        for lz in range(i+1):
            ly = i - lz
            lst.append((lx, ly, lz))
    for k in range(s.nfunction):
        atom[f0+k] = c; comp.append(lst[k])
D = Da + Db
Enuc = mol.nuclear_repulsion_energy(); Etot = wfn.energy()
E1 = np.sum(D*H); Tk = np.sum(D*T); E2 = Etot - E1 - Enuc; VNE = E1 - Tk; V = E2 + VNE + Enuc
print_out("\nREF Etot %.10f Enuc %.10f\n" % (Etot, Enuc))
print_out("REF E1 %.10f E2 %.10f VNE %.10f V %.10f T %.10f ratio %.10f count %.10f\n" % (E1, E2, VNE, V, Tk, -V/Tk, np.sum(D*S)))
# unit-normalised functions
n = 1/np.sqrt(np.diag(S)); Sn = S*np.outer(n, n)
def shalf(M):
    e, v = np.linalg.eigh(M); return (v*np.sqrt(e)) @ v.T
S12 = shalf(Sn)
def mull(Dm): return np.array([np.sum((Dm*S)[atom == a, :]) for a in range(nat)])
def lowd(Dm):
    Dn = Dm/np.outer(n, n); L = np.diag(S12 @ Dn @ S12); return np.array([np.sum(L[atom == a]) for a in range(nat)])
Z = [mol.Z(a) for a in range(nat)]
for tag, Dm in (("ALL", D), ("SPIN", Da - Db), ("ALPHA", Da), ("BETA", Db)):
    m = mull(Dm); l = lowd(Dm)
    for a in range(nat):
        print_out("REF %s %d %.10f %.10f %.10f %.10f\n" % (tag, a+1, m[a], Z[a]-m[a], l[a], Z[a]-l[a]))
Q = np.zeros((nat, nat))
P = D*S
for a in range(nat):
    for b in range(nat): Q[a, b] = np.sum(P[np.ix_(atom == a, atom == b)])
for a in range(nat): print_out("REF Q %d %s\n" % (a+1, " ".join("%.10f" % Q[a, b] for b in range(a+1))))
# Mulliken populations by angular momentum: a Cartesian d shell becomes its five pure
# combinations (xx-yy, xx-zz, xy, xz, yz) and the s-type xx+yy+zz, credited to S
U = np.eye(nbf); lof = np.zeros(nbf, int)
for sh in range(bs.nshell()):
    s_ = bs.shell(sh); f0 = s_.function_index
    lof[f0:f0 + s_.nfunction] = s_.am
    if s_.am == 2 and not bs.has_puream():
        xx, xy, xz, yy, yz, zz = range(f0, f0 + 6)
        B = np.zeros((nbf, 6))
        for col, terms in enumerate(([(xx, 1), (yy, -1)], [(xx, 1), (zz, -1)], [(xy, 1)], [(xz, 1)], [(yz, 1)],
                                     [(xx, 1), (yy, 1), (zz, 1)])):
            for f, c in terms: B[f, col] = c
        U[:, f0:f0 + 6] = B[:, :]
        lof[f0 + 5] = 0
M = np.linalg.solve(U, D @ S @ U)
for a in range(nat):
    print_out("REF SHL %d %s\n" % (a+1, " ".join("%.6f" % np.sum(np.diag(M)[(atom == a) & (lof == l)]) for l in range(3))))
# sigma/pi split for a molecule in a coordinate plane
xyz = np.array([[mol.x(a), mol.y(a), mol.z(a)] for a in range(nat)])
planes = [ax for ax in range(3) if np.sum(np.abs(xyz[:, ax])) < 1e-6]
if planes:
    # antisymmetric under reflection in the molecular plane(s): an odd count of odd powers
    pi = np.array([sum(comp[i][ax] % 2 for ax in planes) % 2 == 1 for i in range(nbf)])
    def split(pairs):
        s = p = m = 0.0
        for Dm, M in pairs:
            X = Dm*M
            s += np.sum(X[np.ix_(~pi, ~pi)]); p += np.sum(X[np.ix_(pi, pi)]); m += np.sum(X[np.ix_(pi, ~pi)]) + np.sum(X[np.ix_(~pi, pi)])
        return np.array([s, p, m])
    sF = split([(Da, Fa), (Db, Fb)]); sH = split([(D, H)]); sT = split([(D, T)])
    part = (sF + sH)/2; V1 = sH - sT; V2 = (sF - sH)/2
    fock = np.sum(Da*Fa) + np.sum(Db*Fb); elec = (fock + E1)/2
    print_out("REF PI planes %s fock %.10f bare %.10f elec %.10f kin %.10f\n" % ("".join(str(a) for a in planes), fock, E1, elec, Tk))
    for k, nm in enumerate(("SIGMA", "PI", "MIXED")):
        print_out("REF PI %s part %.10f K %.10f V1 %.10f V2 %.10f\n" % (nm, part[k], sT[k], V1[k], V2[k]))
    print_out("REF PI skeleton %.10f error %.3e\n" % (part[0] + Enuc, elec - part.sum()))
'''

def make(name, atoms, charge, mult, ref, puream='false'):
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    txt = '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
%d %d
%s
}
%s
set {
  puream %s
  scf_type pk
  reference %s
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  guess core
  maxiter 300
}
e, w = energy('scf', return_wfn=True)
%s
''' % (charge, mult, geo, basis_block(elems), puream, ref, analysis)
    open(name + '.in', 'w').write(txt)

water = [('O', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.417294490791, 0.944862993861), ('H', 0.0, -1.417294490791, 0.944862993861)]
nh3 = [('N', 0.0, 0.0, 0.2), ('H', 1.77, 0.0, -0.45), ('H', -0.885, 1.5329, -0.45), ('H', -0.885, -1.5329, -0.45)]
ch2 = [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293), ('H', 0.0, -1.870828728, 1.039349293)]
oh = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 0.0, 1.83)]
make('water', water, 0, 1, 'rhf')
make('nh3', nh3, 0, 1, 'rhf')
make('ch2', ch2, 0, 3, 'uhf')
make('ch2rohf', ch2, 0, 3, 'rohf')
make('oh', oh, 0, 2, 'uhf')
make('water_pure', water, 0, 1, 'rhf', 'true')
