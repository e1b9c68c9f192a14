# Writes the psi4 1.3.2 inputs behind the grd80_* gradient decks (s, p and L shell bases): the
# decks' bohr geometries; for 6-31G korvid's own N-31G digits typed into psi4's basis block (the
# tables of prop_psi4_inputs.py, without d shells); psi4's own sto-3g for STO-3G; scf_type pk,
# tight convergence, gradient('scf'). Each input prints one REF line per atom.
# Run: python3 grd80_psi4.py && for f in grd80_*.in; do psi4 -i $f -o ${f%.in}.out; done
import re

src = open(__file__.replace('grd80_psi4.py', 'prop_psi4_inputs.py')).read()
exec(src[:src.index('def basis_block')])  # the `sets` table of korvid's N-31G digits


def n31_block(elems):
    out = ['basis {', '****']
    for e in elems:
        s = sets[e]
        out.append('%s 0' % e)
        p = 0
        for kind, n, f in s['shells']:
            out.append('%s %d 1.00' % (kind, n))
            for j in range(n):
                ex = f * f * s['ex'][p + j]
                if kind == 'S':
                    out.append(' %.17g %.17g' % (ex, s['cs'][p + j]))
                else:
                    out.append(' %.17g %.17g %.17g' % (ex, s['cs'][p + j], s['cp'][p + j]))
            p += n
        out.append('****')
    out.append('}')
    return '\n'.join(out)


def make(name, atoms, charge, mult, ref, basis):
    elems = sorted(set(a[0] for a in atoms))
    block = n31_block(elems) if basis == '6-31g' else 'set basis sto-3g'
    geom = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    txt = f'''memory 1 gb
molecule m {{
units bohr
symmetry c1
no_reorient
no_com
{charge} {mult}
{geom}
}}
{block}
set {{
  puream false
  scf_type pk
  reference {ref}
  e_convergence 1e-12
  d_convergence 1e-10
}}
g, w = gradient('scf', return_wfn=True)
print_out("REF E %.12f\\n" % w.energy())
for a in range(m.natom()):
    print_out("REF G %d %.12f %.12f %.12f\\n" % (a + 1, g.get(a, 0), g.get(a, 1), g.get(a, 2)))
'''
    open('grd80_' + name + '.in', 'w').write(txt)


water = [('O', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.417294490791, 0.944862993861),
         ('H', 0.0, -1.417294490791, 0.944862993861)]
nh3 = [('N', 0.0, 0.0, 0.2), ('H', 1.77, 0.0, -0.45), ('H', -0.885, 1.5329, -0.45), ('H', -0.885, -1.5329, -0.45)]
ch2 = [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293),
       ('H', 0.0, -1.870828728, 1.039349293)]
nh2 = [('N', 0.1, -0.05, 0.12), ('H', 0.0, 1.55, 1.05), ('H', 0.2, -1.5, 1.1)]
make('water', water, 0, 1, 'rhf', '6-31g')
make('nh3', nh3, 0, 1, 'rhf', '6-31g')
make('ch2_uhf', ch2, 0, 3, 'uhf', '6-31g')
make('ch2_rohf', ch2, 0, 3, 'rohf', '6-31g')
make('nh2_rohf', nh2, 0, 2, 'rohf', 'sto-3g')
make('nh2_uhf', nh2, 0, 2, 'uhf', 'sto-3g')
