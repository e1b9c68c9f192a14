# References of the GUGA CI gradient decks: five-point central differences (h = 0.005 bohr) of
# psi4 1.3.2 detci CISD energies (energy('cisd') with qc_module detci), the 6-31G digits of the
# decks' $DATA cards in psi4's basis block, symmetry c1, no_com, no_reorient, scf_type pk
# (e_convergence 1e-12, d_convergence 1e-10), ci e_convergence 1e-12, r_convergence 1e-9. Each
# displacement keeps C2v: O along z, both hydrogens along z together, the hydrogens along +-y
# mirrored, so each difference is the sum of the symmetric components it moves.
#   python3 cigrad_psi4.py [case]   writes NAME.in; run psi4 -i NAME.in -o NAME.out
# Each output carries REF E (the undisplaced energy) and REF G Oz Hy Hz: the gradient of O along
# z and of the hydrogen at +y along y and z (hartree/bohr).
import sys
import psi4_ref_common as P

BASIS = '''basis {
****
O 0
S 6 1.00
 5484.6717000 0.0018311
 825.2349500 0.0139501
 188.0469600 0.0684451
 52.9645000 0.2327143
 16.8975700 0.4701930
 5.7996353 0.3585209
SP 3 1.00
 15.5396160 -0.1107775 0.0708743
 3.5999336 -0.1480263 0.3397528
 1.0137618 1.1307670 0.7271586
SP 1 1.00
 0.2700058 1.0000000 1.0000000
****
H 0
S 3 1.00
 18.7311370 0.03349460
 2.8253937 0.23472695
 0.6401217 0.81375733
S 1 1.00
 0.1612778 1.0000000
****
}'''

CASES = {
    # name: O z, hydrogen y, z, frozen core
    'water_cisd_fc': (-0.12, 1.43, 0.98, 1),
    'water_cisd': (-0.12, 1.43, 0.98, 0),
}

def write(name):
    oz, hy, hz, fc = CASES[name]
    atoms = 'O 0.0 0.0 %.12f\nH 0.0 %.12f %.12f\nH 0.0 %.12f %.12f' % (oz, hy, hz, -hy, hz)
    txt = '''memory 1 gb
%s
%s
set {
%s
  qc_module detci
  frozen_docc [%d]
  ci_maxiter 200
  r_convergence 1e-9
}
def energy_at(dx, dy, dz):
    m = geometry("""
units bohr
symmetry c1
no_reorient
no_com
0 1
O 0.0 0.0 %%.12f
H 0.0 %%.12f %%.12f
H 0.0 %%.12f %%.12f
""" %% (%.12f + dx, %.12f + dy, %.12f + dz, -%.12f - dy, %.12f + dz))
    activate(m)
    core.clean()
    return energy('cisd')
%s''' % (P.molecule(atoms), BASIS, P.scf_options(), fc, oz, hy, hz, hy, hz, P.C2V_GRADIENT)
    open(name + '.in', 'w').write(txt)

for name in (sys.argv[1:] or list(CASES)):
    write(name)
