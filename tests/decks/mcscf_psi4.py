# References of the mcscf_* decks: psi4 1.3.2 energy('casscf') with mcscf_type conv, korvid's own
# N-31G and d digits in psi4's basis block (tests/decks/prop_psi4_inputs.py), Cartesian d
# (puream false), symmetry c1, the decks' bohr geometries (no_com, no_reorient), scf_type pk with
# e_convergence 1e-12 and d_convergence 1e-10 for the RHF or ROHF start, then casscf from those
# orbitals with mcscf_e_convergence 1e-12, mcscf_r_convergence 1e-9 and restricted_docc/active
# matching $DET NCORE/NACT.
#   python3 mcscf_psi4.py        writes one input per case (NAME.in); run each with
#   psi4 -i NAME.in -o NAME.out  (under taskset -c 2-14)
# Each output carries REF lines:
#   REF E  energy                the CASSCF (or state-averaged) energy
#   REF ROOT k energy            the energy of CI root k in the final orbitals (averaged runs)
#   REF OCC n1 n2 ...            eigenvalues of S D S in the metric S (natural occupations)
#   REF DIP x y z |d|            dipole of the CASSCF density, debye (korvid's 2.541766 per au)
import math, sys
import psi4_ref_common as P

water = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 1.430522676972, 1.109269235644), ('H', 0.0, -1.430522676972, 1.109269235644)]
ch2 = [('C', 0.0, 0.0, 0.0), ('H', 0.0, 1.635, 1.314), ('H', 0.0, -1.635, 1.314)]
# Ammonia as mcscf_nh3_c3v_cas66 gives it in C3v: the three hydrogens at 0, 120 and 240 degrees.
nh3 = [('N', 0.0, 0.0, 0.22)] + [('H', 1.77 * math.cos(2 * math.pi * k / 3), 1.77 * math.sin(2 * math.pi * k / 3), -0.51) for k in range(3)]

CASES = {
    # name: atoms, multiplicity, reference, restricted_docc, active, extra options
    'water_cas44': (water, 1, 'rhf', 3, 4, ''),
    'water_cas88': (water, 1, 'rhf', 1, 8, ''),
    'water_cas710': (water, 1, 'rhf', 0, 7, ''),
    'ch2_t_cas66': (ch2, 3, 'rohf', 1, 6, ''),
    'ch2_t_cas87': (ch2, 3, 'rohf', 0, 7, ''),
    'ch2_s_cas22_fcore': (ch2, 1, 'rhf', 0, 2, '  frozen_docc [3]\n'),
    'ch2_s_cas22': (ch2, 1, 'rhf', 3, 2, ''),
    'nh3_cas66': (nh3, 1, 'rhf', 2, 6, ''),
    'ch2_s_sa22': (ch2, 1, 'rhf', 3, 2, '  num_roots 2\n  avg_states [0, 1]\n  avg_weights [0.5, 0.5]\n'),
    # The general-CI list of mcscf_water_genci_ras: 3a1 1b1 (RAS I) and 4a1 2b2 (RAS III) with at
    # most two electrons in RAS III, by energy('rasscf') in C2v (in C1 the orbitals of a partial
    # space may break the symmetry that korvid keeps); irreps A1 A2 B1 B2, B1 out of plane.
    'water_ras44': (water, 1, 'rhf', '2, 0, 0, 1', 4,
                    '  ras1 [1, 0, 1, 0]\n  ras2 [0, 0, 0, 0]\n  ras3 [1, 0, 0, 1]\n  ex_level 2\n  ras3_max 2\n', 'c2v'),
    # The RASSCF of gmcci_water_ras: 1a1 doubly occupied, 2a1 1b2 3a1 1b1 (RAS I, at most two
    # holes) and 4a1 2b2 3b2 5a1 (RAS III, at most two electrons).
    'water_ras88': (water, 1, 'rhf', '1, 0, 0, 0', 8,
                    '  ras1 [2, 0, 1, 1]\n  ras2 [0, 0, 0, 0]\n  ras3 [2, 0, 0, 2]\n  ex_level 2\n  ras3_max 2\n', 'c2v'),
}

def write(name):
    atoms, mult, ref, docc, act, extra = CASES[name][:6]
    sym = CASES[name][6] if len(CASES[name]) > 6 else 'c1'
    ras = 'ras1' in extra
    ndocc = docc if isinstance(docc, int) else sum(int(x) for x in docc.split(","))
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    txt = '''memory 1 gb
%s
%s
set {
%s
  mcscf_type conv
  restricted_docc [%s]
%s%s
%s}
e, w = energy('%s', return_wfn=True)
import numpy as np
from scipy.linalg import eigh
D = w.Da().to_array(dense=True) + w.Db().to_array(dense=True)
S = w.S().to_array(dense=True)
occ = sorted(eigh(S @ D @ S, S, eigvals_only=True), reverse=True)
print_out("\\nREF E %%.12f\\n" %% e)
for k in range(4):
    key = "CI ROOT %%d TOTAL ENERGY" %% k
    if core.has_variable(key):
        print_out("REF ROOT %%d %%.12f\\n" %% (k + 1, core.variable(key)))
print_out("REF OCC " + " ".join("%%.10f" %% x for x in occ[:%d]) + "\\n")
oeprop(w, 'DIPOLE')
d = [core.variable('CURRENT DIPOLE ' + c) for c in 'XYZ']
# psi4 prints debye with 2.541746473; korvid multiplies atomic units by 2.541766
au = [x / 2.541746473 for x in d]
dk = [x * 2.541766 for x in au]
print_out("REF DIP %%.8f %%.8f %%.8f %%.8f\\n" %% (dk[0], dk[1], dk[2], (dk[0]**2 + dk[1]**2 + dk[2]**2) ** 0.5))
''' % (P.molecule(geo, P.bohr_frame(sym), '0 %d' % mult), P.basis_block(elems), P.scf_options(ref), docc,
       '' if ras else '  active [%d]\n' % act, P.mcscf_convergence('1e-12', '1e-9'), extra,
       'rasscf' if ras else 'casscf', ndocc + act)
    open(name + '.in', 'w').write(txt)

for name in (sys.argv[1:] or CASES):
    write(name)
