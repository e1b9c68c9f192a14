# Writes the psi4 1.3.2 input behind the COSMO Kohn-Sham decks: the molecule of a korvid deck in
# the field of the final screening charges of korvid's run of it, taken from the second segment
# table of the output (2I5,9F15.9: number, atom, x, y, z in angstrom, charge, ...). At convergence
# the Kohn-Sham orbitals of the COSMO run are those of the fixed charges, so psi4's energy in those
# point charges is korvid's "FINAL R-... ENERGY IS" (psi4 adds the interaction of the charges
# with the nuclei to its nuclear repulsion energy, as korvid does).
# korvid's N-31G digits typed into psi4's basis block (Cartesian d), scf_type pk, a converged
# 300 x 5810 grid. Run in a scratch directory:
#   python3 cosmo_psi4.py DECK.inp DECK.out FUNCTIONAL NAME && psi4 -i NAME.in -o NAME.out
# and read the REF lines of NAME.out (REF E the energy; REF NUC psi4's nuclear repulsion of the bare
# molecule and REF ENQ the interaction of the charges with the nuclei, whose sum is the "Nuclear
# Repulsion Energy" psi4 prints).
import math, os, re, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prop_psi4_inputs as P

deck, out, functional, name = sys.argv[1:5]
bohr = 1.8897259877218677
atoms = []
for l in open(deck).read().split('\n'):
    m = re.match(r'^\s*([A-Z][A-Za-z]?)\s+(\d+\.\d*)\s+(-?\d+\.\d*)\s+(-?\d+\.\d*)\s+(-?\d+\.\d*)\s*$', l)
    if m:
        atoms.append((m.group(1).capitalize(), float(m.group(2)), float(m.group(3)), float(m.group(4)),
                      float(m.group(5))))
text = open(out).read().split('\n')
start = [i for i, l in enumerate(text) if 'COSMO INFORMATION**RHFCL' in l][-1]
charges = []
for l in text[start + 2:]:
    f = l.split()
    if len(f) != 11:
        break
    charges.append((float(f[5]), float(f[2]) * bohr, float(f[3]) * bohr, float(f[4]) * bohr))
enq = sum(q * z / math.sqrt((x - ax) ** 2 + (y - ay) ** 2 + (zz - az) ** 2)
          for q, x, y, zz in charges for _, z, ax, ay, az in atoms)
elems = sorted(set(a[0].upper() for a in atoms), key=lambda e: 'HCNO'.index(e))
txt = '''memory 1 gb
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
  e_convergence 1e-11
  d_convergence 1e-9
  ints_tolerance 1e-14
  dft_radial_points 300
  dft_spherical_points 5810
  dft_basis_tolerance 1e-14
  maxiter 200
}
ext = core.ExternalPotential()
%s
core.EXTERN = ext
e, w = energy('%s', return_wfn=True)
print_out('REF NUC %%.12f\\n' %% m.nuclear_repulsion_energy())
print_out('REF ENQ %.12f\\n')
print_out('REF E %%.12f\\n' %% e)
''' % ('\n'.join('%s %.12f %.12f %.12f' % (a[0], a[2], a[3], a[4]) for a in atoms), P.basis_block(elems),
       '\n'.join('ext.addCharge(%.9f, %.12f, %.12f, %.12f)' % c for c in charges), functional, enq)
open(name + '.in', 'w').write(txt)
print('%d charges, nuclear-charge interaction %.12f' % (len(charges), enq))
