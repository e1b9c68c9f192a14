# References of the NACME decks: singlet CH2 (C (0,0,0), H (0,+-1.635,1.314) bohr) SA-CASSCF(2,2)
# over the two lowest singlets (restricted_docc [3], active [2] in C1, num_roots 2, avg_states
# [0,1], avg_weights [0.5,0.5]) by psi4 1.3.2 energy('casscf') (mcscf_type conv, korvid's
# 6-31G(d) digits in psi4's basis block, puream false, scf_type pk, mcscf_e_convergence 1e-12,
# mcscf_r_convergence 1e-8): the root energies and the averaged energy at the geometry, and the
# 5-point central differences (h = 0.005 bohr) of the root energies at fixed averaging along the
# nine Cartesian coordinates (the state-specific gradients), printed as GRAD lines.
#   python3 nacme_psi4.py         writes ch2_sa22.in; run psi4 -i ch2_sa22.in -o ch2_sa22.out
#   python3 nacme_psi4.py 0.7 0.3 the same with the weights 0.7 and 0.3: ch2_sa73.in
#   python3 nacme_psi4.py 1 1 1   the three lowest singlets, equal weights: ch2_sa111.in
#   python3 nacme_psi4.py cation 0.6 0.4
#                                 CH2+ SA-CASSCF(1,2) over its two lowest doublets (reference
#                                 rohf, charge 1, doublet): ch2p_sa64.in, the energies only
import sys
import psi4_ref_common as P
TEMPLATE = r'''memory 1 gb
import numpy as np
@MOLECULE@
@BASIS@
set {
@SCF@
  mcscf_type conv
@MCSCF@
  restricted_docc [3]
  active [2]
  num_roots @N@
  avg_states @S@
  avg_weights @W@
}
x0 = np.array([0.0, 0.0, 0.0, 0.0, -1.635, 1.314, 0.0, 1.635, 1.314])
def roots_at(x):
    g = "units bohr\nno_reorient\nno_com\nsymmetry c1\n@CM@\nC %.12f %.12f %.12f\nH %.12f %.12f %.12f\nH %.12f %.12f %.12f\n" % tuple(x)
    mol = geometry(g)
    activate(mol)
    core.clean()
    e = energy('casscf')
    return np.array([e] + [variable('CI ROOT %d TOTAL ENERGY' % r) for r in range(@N@)])
e0 = roots_at(x0)
print_out("\nREF EAVG" + "".join(" %.12f" % v for v in e0) + "\n")
h = 0.005
G = np.zeros((9, len(e0)))
for k in range(9):
    if k in @SKIP@:
        continue
    f = {}
    for s in (-2, -1, 1, 2):
        d = np.zeros(9); d[k] = s * h
        f[s] = roots_at(x0 + d)
    G[k] = (f[-2] - 8 * f[-1] + 8 * f[1] - f[2]) / (12 * h)
for k in range(9):
    print_out("GRAD %d" % k + "".join(" %.10f" % v for v in G[k]) + "\n")
'''
args = sys.argv[1:]
cation = bool(args) and args[0] == 'cation'
if cation:
    args = args[1:]
w = args if len(args) >= 2 else ['0.5', '0.5']
if cation:
    name = 'ch2p_sa' + ''.join('%d' % round(10 * float(v)) for v in w) + '.in'
elif w == ['0.5', '0.5']:
    name = 'ch2_sa22.in'
elif len(w) == 2:
    name = 'ch2_sa%d%d.in' % (round(10 * float(w[0])), round(10 * float(w[1])))
else:
    name = 'ch2_sa' + ''.join(w) + '.in'
text = TEMPLATE.replace('@MOLECULE@', P.molecule('C 0.0 0.0 0.0\nH 0.0 -1.635 1.314\nH 0.0 1.635 1.314',
                                                  P.BOHR + '\nsymmetry c1', '@CM@'))
text = text.replace('@SCF@', P.scf_options('@REF@')).replace('@MCSCF@', P.mcscf_convergence('1e-12', '1e-8', 500))
text = text.replace('@BASIS@', P.basis_block(['C', 'H'])).replace('@N@', str(len(w)))
text = text.replace('@S@', str(list(range(len(w))))).replace('@W@', '[' + ', '.join(w) + ']')
# psi4's doublet MCSCF breaks down (DIIS: DSYEV failed) at every displaced geometry of lower
# symmetry: the doublets give the energies at the geometry only.
text = text.replace('@SKIP@', 'range(9)' if cation else '()')
text = text.replace('@CM@', '1 2' if cation else '0 1').replace('@REF@', 'rohf' if cation else 'rhf')
open(name, 'w').write(text)
