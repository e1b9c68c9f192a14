# Reference of etgto_water: python3 etgto_psi4.py writes etgto_water.in; run psi4 -i etgto_water.in.
# Water RHF at the deck's bohr geometry in GBASIS=ETGTO typed into psi4's basis block: the
# even-tempered exponents, the H row as published and the O rows of basis/data/etgto.cpp (for
# normalised primitives, which psi4's basis block assumes), each element with its extra S (and P)
# shell of the most diffuse exponent; scf_type pk, tight convergence.
import os, re
here = os.path.dirname(os.path.abspath(__file__))
src = open(os.path.join(here, '..', '..', 'basis', 'data', 'etgto.cpp')).read()
rows = re.findall(r'\{(\d+), \{([^}]*)\}\}', src)
table = [[float(x) for x in body.replace('\n', ' ').split(',') if x.strip()] for n, body in rows]
# table[z] holds element z (entry 0 is the empty row)
h_row = [0.278547941, 0.488609358, 0.254169291, 0.0876801213, 0.0250877638, 0.00759416815, 0.00149624961,
         0.000892506013]

def shell(kind, exps, coefs):
    return ['%s %d 1.00' % (kind, len(exps))] + [' %.17g %.17g' % (e, c) for e, c in zip(exps, coefs)]

hs = [0.0304322 * 2.84371 ** k for k in range(1, 9)]
os_ = [0.080317 * 2.57088 ** k for k in range(1, 15)]
op = [0.054772 * 2.85531 ** k for k in range(1, 8)]
o = table[8]
lines = ['basis {', '****', 'H 0'] + shell('S', hs, h_row) + shell('S', hs[:1], [1.0]) + ['****', 'O 0']
lines += shell('S', os_, o[0:14]) + shell('S', os_, o[14:28]) + shell('P', op, o[28:35])
lines += shell('S', os_[:1], [1.0]) + shell('P', op[:1], [1.0]) + ['****', '}']
txt = '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 1
O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98
}
%s
set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
}
e = energy('scf')
print_out('REF E %%.12f\\n' %% e)
''' % '\n'.join(lines)
open('etgto_water.in', 'w').write(txt)
