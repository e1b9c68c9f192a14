# Writes the peer inputs behind the RUNTYP=TDHF references (water RHF/6-31G(d), Cartesian d, the
# bohr geometry O (0,0,0), H (0,+-1.430522676972,1.109269235644), korvid's own N-31G digits typed
# into each peer's basis block):
#   tdhf_water.in   psi4 1.3.2: the SCF, psi4's CPHF static polarizability, and alpha(w) of the
#                   TDHF linear response 4 mu' [(A+B) - w^2 (A-B)^-1]^-1 mu built from psi4's MO
#                   integrals (MintsHelper) at w = 0, 0.0773, 0.1, 0.0656, 0.1312, 1e-4; then the
#                   same static alpha in applied fields F = +-h, +-2h along x, y, z (h = 0.002 and
#                   0.005), from which five-point differences give the static beta and gamma, and
#                   alpha(0.0656) in the same fields, whose differences give the Pockels beta
#                   beta(-w;w,0)_ijk = d alpha_ij(w) / dE_k.
#   tdhf_water.nw   nwchem 7.0.2: property response 1 w on xc hfexch 1.0 at w = 0.0773 and 0.1.
# Run: python3 tdhf_refs.py && psi4 -i tdhf_water.in -o tdhf_water.out && nwchem tdhf_water.nw.
# The psi4 output carries REF lines; its field F enters as H = H0 + F.(psi4 dipole integrals),
# psi4's dipole integrals being those of the electron charge (-r): the physical field along +k is
# F = -E. The lines print beta and gamma for the physical field E (beta_ijk = d alpha_ij / dE_k).
# korvid's N-31G digits (basis/data/n31.cpp) for H and O and its scale factors, as in
# prop_psi4_inputs.py.
sets = {
 'H': dict(ex=[13.007734000000001, 1.9620794201388891, 0.44452895298611117, 0.12194915599243858],
           cs=[0.03349460434, 0.2347269535, 0.8137573261, 1.0], shells=[('S',3,1.2),('S',1,1.15)]),
 'O': dict(ex=[5484.67166, 825.234946, 188.046958, 52.9645, 16.8975704, 5.79963534, 15.855133404754618, 3.6730268197122746, 1.034345219875523, 0.2811389239900042],
           cs=[0.00183107443, 0.0139501722, 0.0684450781, 0.232714336, 0.470192898, 0.358520853, -0.1107775495, -0.1480262627, 1.130767015, 1.0],
           cp=[0,0,0,0,0,0,0.07087426823, 0.3397528391, 0.7271585773, 1.0], shells=[('S',6,1.0),('SP',3,0.99),('SP',1,0.98)]),
}
DEXP = 0.8
atoms = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 1.430522676972, 1.109269235644), ('H', 0.0, -1.430522676972, 1.109269235644)]


def psi4_basis(elems):
    out = ['basis {', 'cartesian', '****']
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
            out.append('D 1 1.00'); out.append(' %.17g 1.0' % DEXP)
        out.append('****')
    out.append('}')
    return '\n'.join(out)


def nwchem_basis(elems):
    out = ['basis cartesian']
    for e in elems:
        s = sets[e]; p = 0
        for kind, n, f in s['shells']:
            out.append('%s %s' % (e, kind))
            for j in range(n):
                ex = f*f*s['ex'][p+j]
                if kind == 'S': out.append(' %.17g %.17g' % (ex, s['cs'][p+j]))
                else: out.append(' %.17g %.17g %.17g' % (ex, s['cs'][p+j], s['cp'][p+j]))
            p += n
        if e != 'H':
            out.append('%s D' % e); out.append(' %.17g 1.0' % DEXP)
    out.append('end')
    return '\n'.join(out)


geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
psi = '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 1
%s
}
%s
set {
  puream false
  scf_type pk
  reference rhf
  e_convergence 1e-12
  d_convergence 1e-11
  ints_tolerance 1e-16
  solver_convergence 1e-11
  guess core
  maxiter 300
}
import numpy as np

def tdhf_alpha(wfn, freqs):
    """alpha(w) of the TDHF linear response from psi4's integrals, for each w."""
    mints = core.MintsHelper(wfn.basisset())
    C = wfn.Ca().to_array(); e = wfn.epsilon_a().to_array()
    no = wfn.nalpha(); nb = C.shape[0]; nv = nb - no
    Co, Cv = C[:, :no], C[:, no:]
    g = mints.ao_eri().to_array()
    ovov = np.einsum('pi,qa,pqrs,rj,sb->iajb', Co, Cv, g, Co, Cv, optimize=True)
    oovv = np.einsum('pi,qj,pqrs,ra,sb->ijab', Co, Co, g, Cv, Cv, optimize=True)
    n = no*nv
    de = (e[no:][None, :] - e[:no][:, None]).reshape(n)
    K = ovov.reshape(n, n)                                # (ia|jb)
    X = ovov.transpose(0, 3, 2, 1).reshape(n, n)          # (ib|ja)
    J = oovv.transpose(0, 2, 1, 3).reshape(n, n)          # (ij|ab)
    ApB = np.diag(de) + 4*K - X - J
    AmB = np.diag(de) + X - J
    dip = [np.asarray(m) for m in mints.ao_dipole()]      # electron charge included: -r
    mu = np.array([(Co.T @ (-d) @ Cv).reshape(n) for d in dip]).T
    out = []
    for w in freqs:
        M = ApB - w*w*np.linalg.inv(AmB)
        out.append(4*mu.T @ np.linalg.solve(M, mu))
    return out

core.set_local_option('SCF', 'PERTURB_H', False)
e0, w0 = energy('scf', return_wfn=True)
print_out("\\nREF E0 %%.12f\\n" %% e0)
props, pw = properties('scf', properties=['DIPOLE_POLARIZABILITIES'], return_wfn=True)
for k in ('XX', 'YY', 'ZZ', 'XY', 'XZ', 'YZ'):
    print_out("REF PSI4CPHF %%s %%.10f\\n" %% (k, variable('DIPOLE POLARIZABILITY ' + k)))
freqs = [0.0, 0.0773, 0.1, 0.0656, 0.1312, 1.0e-4]
for w, a in zip(freqs, tdhf_alpha(w0, freqs)):
    print_out("REF ALPHA %%.6f %%s\\n" %% (w, ' '.join('%%.10f' %% x for x in a.reshape(9))))
for h in (0.002, 0.005):
    for k in range(3):
        for s in (-2, -1, 1, 2):
            E = [0.0, 0.0, 0.0]; E[k] = s*h
            core.set_local_option('SCF', 'PERTURB_H', True)
            core.set_local_option('SCF', 'PERTURB_WITH', 'DIPOLE')
            core.set_local_option('SCF', 'PERTURB_DIPOLE', [-x for x in E])
            ef, wf = energy('scf', return_wfn=True)
            a, aw = tdhf_alpha(wf, [0.0, 0.0656])
            print_out("REF FIELD %%.4f %%d %%d %%s\\n" %% (h, k, s, ' '.join('%%.12f' %% x for x in a.reshape(9))))
            print_out("REF FIELDW %%.4f %%d %%d %%s\\n" %% (h, k, s, ' '.join('%%.12f' %% x for x in aw.reshape(9))))
core.set_local_option('SCF', 'PERTURB_H', False)
''' % (geo, psi4_basis(['O', 'H']))


nw = '''start tdhf_water
echo
memory 1000 mb
geometry units bohr noautoz nocenter noautosym
%s
end
%s
dft
 xc hfexch 1.0
 convergence energy 1e-12 density 1e-10
 grid xfine
 direct
end
set cphf:thresh 1.0d-9
property
 response 1 0.0773
end
task dft property
property
 response 1 0.1
end
task dft property
''' % (geo, nwchem_basis(['O', 'H']))



def post(path):
    """Five-point differences of the field runs in a psi4 output: beta (h = 0.002) and gamma
    (h = 0.005) for the physical field, and the vector part and averages korvid prints."""
    a, aw = {}, {}
    for line in open(path):
        if line.startswith('REF FIELD '):
            w = line.split()
            a[(float(w[2]), int(w[3]), int(w[4]))] = [float(x) for x in w[5:14]]
        if line.startswith('REF FIELDW '):
            w = line.split()
            aw[(float(w[2]), int(w[3]), int(w[4]))] = [float(x) for x in w[5:14]]
        if line.startswith('REF ALPHA 0.000000'):
            a0 = [float(x) for x in line.split()[3:12]]
    h = 0.002
    beta = [[[0.0]*3 for _ in range(3)] for _ in range(3)]
    for k in range(3):
        f = {s: a[(h, k, s)] for s in (-2, -1, 1, 2)}
        for ij in range(9):
            d = (f[-2][ij] - 8*f[-1][ij] + 8*f[1][ij] - f[2][ij])/(12*h)
            beta[ij // 3][ij % 3][k] = d
    names = 'XYZ'
    for i in range(3):
        for j in range(3):
            for k in range(3):
                print('BETA %s%s%s %.8f' % (names[i], names[j], names[k], beta[i][j][k]))
    vec = [sum(beta[i][j][j] + beta[j][i][j] + beta[j][j][i] for j in range(3))/5*3/3 for i in range(3)]
    print('BETA VECTOR (3/5 convention of the non-iterative print) %s' % ' '.join('%.6f' % (v) for v in vec))
    print('BETA SUM_j (b_ijj + b_jij + b_jji) %s' % ' '.join('%.6f' % (5*v) for v in vec))
    h = 0.005
    g = [[0.0]*3 for _ in range(3)]
    for j in range(3):
        f = {s: a[(h, j, s)] for s in (-2, -1, 1, 2)}
        for i in range(3):
            ii = 4*i
            g[i][j] = (-f[-2][ii] + 16*f[-1][ii] - 30*a0[ii] + 16*f[1][ii] - f[2][ii])/(12*h*h)
            print('GAMMA %s%s%s%s %.6f' % (names[i], names[i], names[j], names[j], g[i][j]))
    print('GAMMA AVERAGE %.6f' % (sum(g[i][j] for i in range(3) for j in range(3))/5))
    h = 0.002
    for k in range(3):
        f = {s: aw[(h, k, s)] for s in (-2, -1, 1, 2)}
        for ij in range(9):
            d = (f[-2][ij] - 8*f[-1][ij] + 8*f[1][ij] - f[2][ij])/(12*h)
            if abs(d) > 1e-9:
                print('EOPE(W=0.0656) BETA %s%s%s %.8f' % (names[ij // 3], names[ij % 3], names[k], d))


if __name__ == '__main__':
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == '--post':
        post(sys.argv[2])
    else:
        open('tdhf_water.in', 'w').write(psi)
        open('tdhf_water.nw', 'w').write(nw)
