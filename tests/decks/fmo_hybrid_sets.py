# The hybrid-orbital set of a carbon for the FMO cut-bond decks: the Boys-localized occupied
# orbitals of methane (tetrahedral, C-H 2.05 bohr, one C-H bond along +z) from psi4 1.3.2 with
# korvid's own 6-31G digits (prop_psi4_inputs.basis_block without the d shell), each kept on the
# carbon's nine functions only. The orbital pointing along +z (the cut bond, from the detached atom
# to its partner) is flagged for the detached side (1 0), the 1s core and the other three hybrids
# for the other side (0 1). Prints the $FMOHYB group (each orbital on two cards).
# Run: python3 fmo_hybrid_sets.py (psi4 on the path).
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prop_psi4_inputs import basis_block  # noqa: E402

r = 2.05
h = [(0.0, 0.0, r)]
for k in range(3):
    phi = 2 * math.pi * k / 3
    h.append((r * math.sqrt(8.0 / 9) * math.cos(phi), r * math.sqrt(8.0 / 9) * math.sin(phi), -r / 3))
lines = basis_block(['H', 'C']).split('\n')
basis = '\n'.join(l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1')))
geom = 'C 0.0 0.0 0.0\n' + '\n'.join('H %.12f %.12f %.12f' % a for a in h)
inp = '''molecule m {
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
 e_convergence 1e-10
 d_convergence 1e-10
 local_convergence 1e-12
 local_maxiter 200
}
e, wfn = energy('scf', return_wfn=True)
loc = core.Localizer.build('BOYS', wfn.basisset(), wfn.Ca_subset('AO', 'OCC'))
loc.localize()
L = loc.L.to_array()
bs = wfn.basisset()
rows = [f for sh in range(bs.nshell()) if bs.shell(sh).ncenter == 0
        for f in range(bs.shell(sh).function_index, bs.shell(sh).function_index + bs.shell(sh).nfunction)]
for j in range(L.shape[1]):
    print_out('LMO ' + ' '.join('%%.10f' %% L[f, j] for f in rows) + '\\n')
''' % (geom, basis)
with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, 'ch4.in'), 'w') as f:
        f.write(inp)
    subprocess.run(['psi4', '-i', 'ch4.in', '-o', 'ch4.out'], cwd=d, check=True)
    lmos = [list(map(float, l.split()[1:])) for l in open(os.path.join(d, 'ch4.out')) if l.startswith('LMO ')]
# Carbon functions in 6-31G order: 1s, 2s, 2px, 2py, 2pz, 3s, 3px, 3py, 3pz.
core = max(lmos, key=lambda c: abs(c[0]))
bond = max(lmos, key=lambda c: c[4] + c[8] if c is not core else -1e9)
rest = [c for c in lmos if c is not core and c is not bond]


def signed(c, k):
    return c if c[k] >= 0 else [-x for x in c]


rows = [('1 0', signed(bond, 4)), ('0 1', signed(core, 0))] + [('0 1', signed(c, 1)) for c in rest]
print(' $FMOHYB')
print(' C631 9 5')
# Cards hold 80 columns: the flags and four coefficients, then the other five.
for flags, c in rows:
    print(' ' + flags + ' ' + ' '.join('%10.6f' % (x + 0.0) for x in c[:4]))
    print('     ' + ' '.join('%10.6f' % (x + 0.0) for x in c[4:]))
print(' $END')
