# Writes the psi4 1.3.2 input behind the best_hf_df_* decks: the deck's bohr geometry in C1 and its
# $DATA shells typed into psi4's basis block as written on the cards (coefficients of normalised
# primitives), Cartesian (puream false), scf_type pk, tight convergence. Run from a scratch
# directory:  python3 <tree>/tests/decks/best_psi4.py && psi4 -i best_hf_df.in -o best_hf_df.out
import os

here = os.path.dirname(os.path.abspath(__file__))
lines = open(os.path.join(here, 'best_hf_df_direct_loop.inp')).read().split('\n')
data = lines[lines.index(' $DATA') + 3:]
atoms, basis, cur = [], [], None
i = 0
while i < len(data) and data[i].strip() != '$END':
    f = data[i].split()
    if not f:
        i += 1
        continue
    if len(f) == 5:  # atom card
        atoms.append((f[0], f[2], f[3], f[4]))
        basis.append(['****', '%s 0' % f[0]])
        i += 1
    else:  # shell: type, primitive count, then the primitives
        n = int(f[1])
        basis[-1].append('%s %d 1.00' % (f[0], n))
        for p in data[i + 1:i + 1 + n]:
            q = p.split()
            basis[-1].append(' %s %s' % (q[1], q[2]))
        i += n + 1
geo = '\n'.join('%s %s %s %s' % a for a in atoms)
bas = '\n'.join('\n'.join(b) for b in basis) + '\n****'
with open('best_hf_df.in', 'w') as out:
    out.write('''memory 2 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
%s
}
basis {
cartesian
%s
}
set {
scf_type pk
puream false
e_convergence 1e-12
d_convergence 1e-10
ints_tolerance 1e-20
reference rhf
}
energy('scf')
''' % (geo, bas))
