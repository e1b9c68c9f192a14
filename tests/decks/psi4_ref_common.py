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
