# Writes psi4 1.3.2 inputs for the G3(MP2) references with this program's own basis digits:
# 6-31G(d) (the N31 six-Gaussian set and its one d shell, Cartesian) and G3MP2large (spherical),
# read from the basis dump programs of the build tree (stored coefficients for N31, the shell
# table's coefficients with the primitive normalisation taken off for G3L).
# Usage: g3mp2_psi4.py BUILD_DIR atom|molecule 'El x y z; El x y z ...' [CHARGE MULT] > NAME.in
# An atom (bohr, C1): all-electron MP2/6-31G(d), frozen-core CCSD(T)/6-31G(d) (with its frozen-core
# MP2), frozen-core MP2/G3MP2large, each printed as "REF name value". A molecule (bohr, psi4 finds
# its point group for the rotational symmetry number) first gets the HF/6-31G(d) geometry and
# frequencies (ZPVE and the thermal corrections at 298.15 K, 1 atm) and the all-electron
# MP2/6-31G(d) geometry, at which the three energies are then computed.
import math
import subprocess
import sys

SYMBOL = ['X', 'H', 'He', 'Li', 'Be', 'B', 'C', 'N', 'O', 'F', 'Ne', 'Na', 'Mg', 'Al', 'Si', 'P', 'S', 'Cl', 'Ar']
POPN31 = {1: 1.1, 2: 1.1, 3: 0.2, 4: 0.4, 5: 0.6, 6: 0.8, 7: 0.8, 8: 0.8, 9: 0.8, 10: 0.8, 11: 0.175, 12: 0.175,
          13: 0.325, 14: 0.45, 15: 0.55, 16: 0.65, 17: 0.75, 18: 0.85}
CODE = {1: 'S', 2: 'P', 3: 'D', 4: 'F', 8: 'SP'}
L = {'S': 0, 'P': 1, 'D': 2, 'F': 3}


def parse(text):
    sets, cur = {}, None
    for line in text.splitlines():
        w = line.split()
        if w[0] == 'SET':
            cur = sets.setdefault((w[1], int(w[2]), int(w[3])), [])
        elif w[0] == 'SHELL':
            cur.append((int(w[1]), []))
        else:
            cur[-1][1].append([float(x) for x in w])
    return sets


def norm(a, l):
    df = 1.0
    for k in range(1, 2 * l, 2):
        df *= k
    return (2 * a / math.pi) ** 0.75 * (4 * a) ** (l / 2) / math.sqrt(df)


def block(z, shells, normalised, extra_d):
    out = ['%s 0' % SYMBOL[z]]
    for code, prims in shells:
        kind = CODE[code]
        out.append('%s %d 1.00' % (kind, len(prims)))
        for p in prims:
            a = p[0]
            if kind == 'SP':
                cs, cp = p[1], p[2]
                if normalised:
                    cs, cp = cs / norm(a, 0), cp / norm(a, 1)
                out.append('  %.17g %.17g %.17g' % (a, cs, cp))
            else:
                c = p[1 + L[kind]]
                if normalised:
                    c /= norm(a, L[kind])
                out.append('  %.17g %.17g' % (a, c))
    if extra_d and z >= 3:
        out += ['D 1 1.00', '  %.17g 1.0' % POPN31[z]]
    out.append('****')
    return '\n'.join(out)


MOLECULE = """set freeze_core false
optimize('scf')
e, wfn = frequency('scf', return_wfn=True)
print_out('REF hf_631gd %.12f\\n' % e)
for v in ('ZPVE', 'THERMAL ENERGY CORRECTION', 'ENTHALPY CORRECTION', 'GIBBS FREE ENERGY CORRECTION'):
    print_out('REF %s %.12f\\n' % (v.replace(' ', '_'), variable(v)))
optimize('mp2')
for i in range(m.natom()):
    print_out('REF bohr %d %.10f %.10f %.10f\\n' % (i + 1, m.x(i), m.y(i), m.z(i)))
"""

TEMPLATE = """memory 2 gb
molecule m {
%(charge)s %(mult)s
%(mol)s
units bohr
%(sym)s
no_reorient
no_com
}
basis small {
cartesian
****
%(b1)s
}
set scf_type pk
set mp2_type conv
set e_convergence 1e-11
set d_convergence 1e-10
set r_convergence 1e-9
set g_convergence gau_verytight
set basis small
%(molecule)s
set freeze_core false
e = energy('mp2')
print_out('REF mp2_full_631gd %%.12f\\n' %% e)
set freeze_core true
e = energy('ccsd(t)')
print_out('REF ccsd(t)_fc_631gd %%.12f\\n' %% e)
print_out('REF mp2_fc_631gd %%.12f\\n' %% variable('MP2 TOTAL ENERGY'))
clean()
basis large {
spherical
****
%(b2)s
}
set basis large
set freeze_core true
e = energy('mp2')
print_out('REF mp2_fc_g3large %%.12f\\n' %% e)
"""


def main():
    build, kind, geo = sys.argv[1], sys.argv[2], sys.argv[3]
    charge, mult = (sys.argv[4], sys.argv[5]) if len(sys.argv) > 5 else ('0', '1')
    small = parse(subprocess.run([build + '/basis/basis_dump'], capture_output=True, text=True).stdout)
    large = parse(subprocess.run([build + '/basis/basis_dump_named'], capture_output=True, text=True).stdout)
    atoms = [a.split() for a in geo.split(';') if a.strip()]
    zs = sorted({SYMBOL.index(a[0]) for a in atoms})
    print(TEMPLATE % {
        'charge': charge, 'mult': mult, 'mol': '\n'.join(' '.join(a) for a in atoms),
        'sym': 'symmetry c1' if kind == 'atom' else '',
        'b1': '\n'.join(block(z, small[('N31', z, 6)], False, True) for z in zs),
        'b2': '\n'.join(block(z, large[('G3L', z, 0)], True, False) for z in zs),
        'molecule': MOLECULE if kind == 'molecule' else ''})


main()
