# References of the scfmi_* decks. python3 scfmi_psi4.py writes the psi4 1.3.2 inputs scfmi_*.in;
# run each with  psi4 -i X.in -o X.out. Bohr geometries of the decks, korvid's own 6-31G(d) digits
# typed into psi4's basis block (prop_psi4_inputs.basis_block), Cartesian functions, scf_type pk.
#   scfmi_far.in     RHF of two waters 40 bohr apart (the pair energy SCF-MI must give)
#   scfmi_scan.in    the same at the second point of scfmi_water_scan (the second water moved
#                    0.5 angstrom away along the O-O line; coordinates as korvid prints them)
#   scfmi_dimer.in   RHF of the hydrogen-bonded dimer, each monomer in its own basis and each
#                    monomer in the dimer basis (ghost atoms): the counterpoise-corrected
#                    interaction energy
import psi4_ref_common as P

far = [('O', 0.0, 0.0, -0.12), ('H', 0.0, 1.43, 0.98), ('H', 0.0, -1.43, 0.98),
       ('O', 40.0, 0.3, -0.10), ('H', 40.0, 1.40, 1.00), ('H', 40.0, -1.45, 0.95)]
dimer = [('O', 0.0, 0.0, 0.0), ('H', 1.809, 0.0, 0.0), ('H', -0.453, 1.7514, 0.0),
         ('O', 5.6, 0.0, 0.0), ('H', 6.707, 0.0, 1.430), ('H', 6.707, 0.0, -1.430)]
opts = '''set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
}'''
def mol(name, atoms, ghost=()):
    lines = []
    for k, (e, x, y, z) in enumerate(atoms):
        lab = ('@' + e) if k in ghost else e
        lines.append('%s %.10f %.10f %.10f' % (lab, x, y, z))
    return 'molecule %s {\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n0 1\n%s\n}\n' % (name, '\n'.join(lines))
basis = P.basis_block(['H', 'O'])
with open('scfmi_far.in', 'w') as f:
    f.write('memory 1 gb\n' + mol('m', far) + basis + '\n' + opts + '\n')
    f.write("e = energy('scf')\nprint_out('REF far %.12f\\n' % e)\n")
scan = far[:3] + [('O', 40.9448363026, 0.3070862723, -0.0995275818),
                  ('H', 40.9448363026, 1.4070862723, 1.0004724182),
                  ('H', 40.9448363026, -1.4429137277, 0.9504724182)]
with open('scfmi_scan.in', 'w') as f:
    f.write('memory 1 gb\n' + mol('m', scan) + basis + '\n' + opts + '\n')
    f.write("e = energy('scf')\nprint_out('REF scan %.12f\\n' % e)\n")
with open('scfmi_dimer.in', 'w') as f:
    runs = [('ab', dimer, ()), ('a', dimer[:3], ()), ('b', dimer[3:], ()),
            ('a_in_ab', dimer, (3, 4, 5)), ('b_in_ab', dimer, (0, 1, 2))]
    f.write('memory 1 gb\n' + ''.join(mol(name, atoms, ghost) for name, atoms, ghost in runs))
    f.write(basis + '\n' + opts + '\n')
    for name, atoms, ghost in runs:
        f.write("e = energy('scf', molecule=%s)\nprint_out('REF %s %%.12f\\n' %% e)\n" % (name, name))
