# The pieces the psi4 reference generators of the decks share: korvid's own N-31G(d) digits in
# psi4's basis block (from prop_psi4_inputs.py), the frame lines of a bohr molecule block, and the
# SCF and MCSCF option lines their set blocks start with. A generator in this directory imports
# it by name (python puts the script's own directory first on the path).
import os, sys, tempfile

_here = os.path.dirname(os.path.abspath(__file__))
_cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())  # the property generator writes its own inputs on import
sys.path.insert(0, _here)
import prop_psi4_inputs as P
os.chdir(_cwd)

basis_block = P.basis_block
sets = P.sets

# The frame of the decks' bohr geometries: as given, no centring, no reorientation.
BOHR = 'units bohr\nno_reorient\nno_com'


def bohr_frame(symmetry='c1'):
    return 'units bohr\nsymmetry %s\nno_reorient\nno_com' % symmetry


BOHR_C1 = bohr_frame()


def molecule(atoms, frame=BOHR_C1, cm='0 1'):
    """psi4's molecule block: the frame lines, charge and multiplicity, then the atom lines."""
    return 'molecule m {\n%s\n%s\n%s\n}' % (frame, cm, atoms)


def scf_options(reference='rhf', maxiter=300):
    """The tight pk SCF lines (Cartesian d) a set block starts with; reference or maxiter None
    leaves that line out."""
    lines = ['  puream false'] + (['  reference ' + reference] if reference is not None else [])
    lines += ['  scf_type pk', '  e_convergence 1e-12', '  d_convergence 1e-10', '  ints_tolerance 1e-14']
    if maxiter is not None:
        lines.append('  maxiter %d' % maxiter)
    return '\n'.join(lines)


def mcscf_convergence(e, r, maxiter=300):
    """The MCSCF convergence lines of a set block."""
    return '  mcscf_e_convergence %s\n  mcscf_r_convergence %s\n  mcscf_maxiter %d' % (e, r, maxiter)


# psi4-side code. The end of a C2v gradient by five-point differences (h = 0.005 bohr) of
# energy_at(dx, dy, dz), the function that moves the heavy atom along z, both hydrogens along z
# together and the hydrogens along +-y mirrored: REF E and REF G (heavy atom z, hydrogen at +y y, z).
C2V_GRADIENT = r'''h = 0.005
def d5(f):
    return (-f(2 * h) + 8 * f(h) - 8 * f(-h) + f(-2 * h)) / (12 * h)
e0 = energy_at(0, 0, 0)
gx = d5(lambda s: energy_at(s, 0, 0))
gy = d5(lambda s: energy_at(0, s, 0)) / 2
gz = d5(lambda s: energy_at(0, 0, s)) / 2
print_out("\nREF E %.12f\n" % e0)
print_out("REF G %.10f %.10f %.10f\n" % (gx, gy, gz))
'''

# The orthonormal in-plane symmetry coordinates of a C2v triatomic X H2 in the yz plane (Cartesian
# order X, H1, H2): A1 (X z, the H z sum, the H y stretch) and B2 (X y, the H y sum, the H z
# antisymmetric).
C2V_COORDINATES = r'''s2 = 1 / np.sqrt(2)
def vec(pairs):
    v = np.zeros(9)
    for i, c in pairs: v[i] = c
    return v
A1 = [vec([(2, 1)]), vec([(5, s2), (8, s2)]), vec([(4, -s2), (7, s2)])]
B2 = [vec([(1, 1)]), vec([(4, s2), (7, s2)]), vec([(5, -s2), (8, s2)])]'''
