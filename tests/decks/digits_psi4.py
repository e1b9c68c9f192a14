# Writes and runs the psi4 1.3.2 input behind the digits_water_components deck: the deck's bohr
# geometry in C1, korvid's 6-31G(d) digits (the published 6-31G expansions of tests/../shared/data,
# d exponent 0.8) in psi4's basis block, Cartesian d (puream false), scf_type pk, tight convergence.
# psi4's density traced with its kinetic and nuclear-attraction integrals gives the components, with
# its second-moment integrals (electron charge included) the electronic second moments about the origin.
# Run from a scratch directory:  python3 <tree>/tests/decks/digits_psi4.py  (prints the values)
import subprocess

BASIS = '''****
O 0
S 6 1.00
 0.5484671660E+04 0.1831074430E-02
 0.8252349460E+03 0.1395017220E-01
 0.1880469580E+03 0.6844507810E-01
 0.5296450000E+02 0.2327143360E+00
 0.1689757040E+02 0.4701928980E+00
 0.5799635340E+01 0.3585208530E+00
SP 3 1.00
 0.1553961625E+02 -0.1107775495E+00 0.7087426823E-01
 0.3599933586E+01 -0.1480262627E+00 0.3397528391E+00
 0.1013761750E+01 0.1130767015E+01 0.7271585773E+00
SP 1 1.00
 0.2700058226E+00 1.0 1.0
D 1 1.00
 0.8 1.0
****
H 0
S 3 1.00
 0.1873113696E+02 0.3349460434E-01
 0.2825394365E+01 0.2347269535E+00
 0.6401216923E+00 0.8137573261E+00
S 1 1.00
 0.1612777588E+00 1.0
****'''

with open('digits.in', 'w') as out:
    out.write('''memory 2 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
O 0.0 0.0 0.0
H 0.0 1.430522676972 1.109269235644
H 0.0 -1.430522676972 1.109269235644
}
basis {
cartesian
%s
}
set {
scf_type pk
puream false
e_convergence 1e-13
d_convergence 1e-11
ints_tolerance 1e-20
reference rhf
}
e, wfn = energy('scf', return_wfn=True)
mints = psi4.core.MintsHelper(wfn.basisset())
D = wfn.Da().np * 2
T = mints.ao_kinetic().np
V = mints.ao_potential().np
one = (D * (T + V)).sum()
Q = [q.np for q in mints.ao_quadrupole()]  # xx xy xz yy yz zz
MU = [q.np for q in mints.ao_dipole()]
with open('digits.values', 'w') as f:
    f.write('E %%.12f\\nT %%.12f\\nV %%.12f\\nONE %%.12f\\nTWO %%.12f\\n' %% (
        e, (D * T).sum(), (D * V).sum(), one, e - m.nuclear_repulsion_energy() - one))
    f.write('Z %%.10f\\n' %% (D * MU[2]).sum())
    f.write('XX %%.10f\\nYY %%.10f\\nZZ %%.10f\\n' %% tuple((D * Q[k]).sum() for k in (0, 3, 5)))
''' % BASIS)
subprocess.run(['psi4', '-n', '1', 'digits.in', 'digits.out'], check=True)
print(open('digits.values').read(), end='')
