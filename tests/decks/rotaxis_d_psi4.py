# Writes the psi4 1.3.2 inputs behind the rotaxis_d_* decks: the decks' bohr geometries in C1,
# korvid's own N-31G digits (prop_psi4_inputs.py) typed into psi4's basis block, Cartesian d
# (puream false), scf_type pk, tight convergence. Run from a scratch directory:
#     python3 <tree>/tests/decks/rotaxis_d_psi4.py && for f in rotaxis_d_*.in; do psi4 -i $f -o ${f%.in}.out; done
import psi4_ref_common as P

b = 1.0
mols = {
    'water': [('O', 0.0, 0.0, 0.2217), ('H', 0.0, 1.4309, -0.8867), ('H', 0.0, -1.4309, -0.8867)],
    'ammonia': [('N', 0.0, 0.0, 0.1889725988), ('H', 1.7763424285, 0.0, -0.5291232766),
                ('H', -0.8881712142, 1.5383576689, -0.5291232766), ('H', -0.8881712142, -1.5383576689, -0.5291232766)],
    'benzene': [('C', 2.6267191229, 0.0, 0.0), ('C', 1.3133595615, 2.2748054891, 0.0),
                ('C', -1.3133595615, 2.2748054891, 0.0), ('C', -2.6267191229, 0.0, 0.0),
                ('C', -1.3133595615, -2.2748054891, 0.0), ('C', 1.3133595615, -2.2748054891, 0.0),
                ('H', 4.6865204496, 0.0, 0.0), ('H', 2.3432602248, 4.0586457647, 0.0),
                ('H', -2.3432602248, 4.0586457647, 0.0), ('H', -4.6865204496, 0.0, 0.0),
                ('H', -2.3432602248, -4.0586457647, 0.0), ('H', 2.3432602248, -4.0586457647, 0.0)],
    'methane': [('C', 0.0, 0.0, 0.0), ('H', 1.19, 1.19, 1.19), ('H', -1.19, -1.19, 1.19),
                ('H', -1.19, 1.19, -1.19), ('H', 1.19, -1.19, -1.19)],
}
mols['h2s'] = [('S', 0.0, 0.0, 0.1), ('H', 0.0, 1.82, -1.66), ('H', 0.0, -1.82, -1.66)]
# korvid's N-31G table for sulfur (basis/data/n31.cpp; scale factors 1.0): S 6, L 6, L 3, L 1
P.sets['S'] = dict(
    ex=[21917.1, 3301.49, 754.146, 212.711, 67.9896, 23.0515, 423.735, 100.71, 32.1599, 11.8079, 4.6311, 1.87025,
        2.61584, 0.922167, 0.341287, 0.117167],
    cs=[0.001869240849, 0.01423030646, 0.06969623166, 0.2384871083, 0.4833072195, 0.3380741536, -0.002376770499,
        -0.03169300665, -0.1133170238, 0.05609001177, 0.5922551243, 0.4550060955, -0.2503731142, 0.0669567631,
        1.054506269, 1.0],
    cp=[0, 0, 0, 0, 0, 0, 0.004061009982, 0.03068129986, 0.1304519994, 0.3272049985, 0.452850998, 0.2560419989,
        -0.01451048955, 0.3102627765, 0.7544824565, 1.0],
    shells=[('S', 6, 1.0), ('SP', 6, 1.0), ('SP', 3, 1.0), ('SP', 1, 1.0)])
# 6-31G plus a two-term d shell (exponents, coefficients of normalised primitives)
DD = {'methane': ('C', [(1.6, 0.35), (0.45, 0.8)]), 'h2s': ('S', [(1.1, 0.4), (0.35, 0.75)])}


def block(name, elems):
    if name in DD:
        lines = P.basis_block(elems).split('\n')
        out = []
        for l in lines:
            if l.startswith('D 1'):
                continue
            out.append(l)
        # drop the 0.8 d line that followed 'D 1', then add the two-term shell after C's shells
        out2 = []
        skip = False
        for l in out:
            if l.strip() == '0.80000000000000004 1.0' or l.strip() == '0.8 1.0':
                continue
            out2.append(l)
        res = []
        el, prims = DD[name]
        cur = None
        for l in out2:
            if l.endswith(' 0') and l.split()[0] in elems:
                cur = l.split()[0]
            if l == '****' and cur == el:
                res.append('D %d 1.00' % len(prims))
                for e, c in prims:
                    res.append(' %.17g %.17g' % (e, c))
                cur = None
            res.append(l)
        return '\n'.join(res)
    return P.basis_block(elems)


for name, atoms in mols.items():
    elems = []
    for a in atoms:
        if a[0] not in elems:
            elems.append(a[0])
    geo = '\n'.join('%s %.10f %.10f %.10f' % a for a in atoms)
    with open('rotaxis_d_%s.in' % name, 'w') as f:
        f.write('''molecule m {
0 1
%s
units bohr
symmetry c1
no_reorient
no_com
}
%s
set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-20
  maxiter 200
}
e = energy('scf')
print_out('REF %%.16f\\n' %% e)
''' % (geo, block(name, elems).replace('basis {', 'basis {\ncartesian')))
