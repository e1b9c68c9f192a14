# References of the det_* decks. python3 det_psi4.py writes det_water.in, det_n2.in, det_ch2.in
# (and det_n2_c1.in, det_ch2_singlet.in); run each with
#   psi4 -i det_water.in -o det_water.out
# psi4 1.3.2 detci at the decks' bohr geometries (no_reorient, no_com), the decks' basis digits
# (psi4's own 6-31G and STO-3G library digits, typed on the decks' $DATA cards), scf_type pk,
# e_convergence 1e-12, d_convergence 1e-10 for the SCF, detci with frozen_docc and active per
# irrep matching NCORE and NACT, ms0 false (so that Ms = 0 spaces keep their states of odd spin),
# e_convergence 1e-12 and r_convergence 1e-9. The outputs carry REF lines:
#   REF E root  energy           the DETCI root energies
#   REF OCC root  occupations    eigenvalues of the root's active one-particle density (with opdm)
#   REF DIP root  x y z debye    the dipole of that root's density (frozen core doubly occupied),
#                                in debye with korvid's factor 2.541766 per atomic unit
import sys

BASIS = {
    '6-31G': {
        'O': '''S   6   1.00
   5484.6717000              0.0018311
    825.2349500              0.0139501
    188.0469600              0.0684451
     52.9645000              0.2327143
     16.8975700              0.4701930
      5.7996353              0.3585209
SP   3   1.00
     15.5396160             -0.1107775              0.0708743
      3.5999336             -0.1480263              0.3397528
      1.0137618              1.1307670              0.7271586
SP   1   1.00
      0.2700058              1.0000000              1.0000000''',
        'N': '''S   6   1.00
   4173.5110000              0.0018348
    627.4579000              0.0139950
    142.9021000              0.0685870
     40.2343300              0.2322410
     12.8202100              0.4690700
      4.3904370              0.3604550
SP   3   1.00
     11.6263580             -0.1149610              0.0675800
      2.7162800             -0.1691180              0.3239070
      0.7722180              1.1458520              0.7408950
SP   1   1.00
      0.2120313              1.0000000              1.0000000''',
        'H': '''S   3   1.00
     18.7311370              0.03349460
      2.8253937              0.23472695
      0.6401217              0.81375733
S   1   1.00
      0.1612778              1.0000000''',
    },
    'STO-3G': {
        'N': '''S   3   1.00
     99.1061690              0.15432897
     18.0523120              0.53532814
      4.8856602              0.44463454
SP   3   1.00
      3.7804559             -0.09996723              0.15591627
      0.8784966              0.39951283              0.60768372
      0.2857144              0.70011547              0.39195739''',
        'C': '''S   3   1.00
     71.6168370              0.15432897
     13.0450960              0.53532814
      3.5305122              0.44463454
SP   3   1.00
      2.9412494             -0.09996723              0.15591627
      0.6834831              0.39951283              0.60768372
      0.2222899              0.70011547              0.39195739''',
        'H': '''S   3   1.00
      3.42525091             0.15432897
      0.62391373             0.53532814
      0.16885540             0.44463454''',
    },
}

CASES = {
    # name: atoms, charge/multiplicity, point group, basis, reference, frozen_docc, active, roots,
    # root whose density is analysed (or None)
    'det_water': ([('O', 0.0, 0.0, -0.12), ('H', 0.0, 1.43, 0.98), ('H', 0.0, -1.43, 0.98)], '0 1', 'c2v',
                  '6-31G', 'rhf', [1, 0, 0, 0], [3, 0, 2, 3], 5, 2),
    'det_n2': ([('N', 0.0, 0.0, 1.037), ('N', 0.0, 0.0, -1.037)], '0 1', 'd2h', 'STO-3G', 'rhf',
               [1, 0, 0, 0, 0, 1, 0, 0], [2, 0, 1, 1, 0, 2, 1, 1], 3, None),
    'det_n2_c1': ([('N', 0.0, 0.0, 1.037), ('N', 0.0, 0.0, -1.037)], '0 1', 'c1', 'STO-3G', 'rhf', [2], [8], 3,
                  None),
    'det_ch2': ([('C', 0.0, 0.0, -0.18), ('H', 0.0, 1.878, 0.617), ('H', 0.0, -1.878, 0.617)], '0 3', 'c2v',
                'STO-3G', 'rohf', [0, 0, 0, 0], [4, 0, 1, 2], 3, None),
    # Singlet CH2 at the same geometry: its full CI over all orbitals, whatever orbitals it starts from.
    'det_ch2_singlet': ([('C', 0.0, 0.0, -0.18), ('H', 0.0, 1.878, 0.617), ('H', 0.0, -1.878, 0.617)], '0 1',
                        'c2v', 'STO-3G', 'rhf', [0, 0, 0, 0], [4, 0, 1, 2], 2, None),
}

BODY = r'''
e, w = energy('detci', return_wfn=True)
import numpy as np
for r in range(@NROOTS@):
    print_out('REF E %d %.12f\n' % (r + 1, core.variable('CI ROOT %d TOTAL ENERGY' % r)))
if @HASROOT@:
    d = w.get_opdm(@ROOT@, @ROOT@, 'SUM', True).to_array(dense=True)
    occ = sorted(np.linalg.eigvalsh(d), reverse=True)
    print_out('REF OCC %d %s\n' % (@ROOT@ + 1, ' '.join('%.10f' % x for x in occ)))
    # The root's density over all orbitals (frozen core 2.0) in the AO basis, and its dipole.
    mints = core.MintsHelper(w.basisset())
    # The MO density of each irrep: frozen core 2.0, the active block from the symmetry-blocked OPDM.
    Cs = w.Ca().to_array()
    dmo = [np.zeros((c.shape[1], c.shape[1])) for c in Cs]
    for h in range(len(Cs)):
        for i in range(@FROZEN@[h]):
            dmo[h][i, i] = 2.0
    dh = w.get_opdm(@ROOT@, @ROOT@, 'SUM', False).to_array()
    for h in range(len(Cs)):
        n = @ACTIVE@[h]
        f = @FROZEN@[h]
        if n:
            dmo[h][f:f + n, f:f + n] = dh[h]
    # The AO basis through the SO to AO map.
    U = w.aotoso().to_array()
    Dao = sum(U[h] @ (Cs[h] @ dmo[h] @ Cs[h].T) @ U[h].T for h in range(len(Cs)) if Cs[h].shape[1])
    mol = w.molecule()
    dip = [m.to_array() for m in mints.ao_dipole()]
    nuc = np.array([sum(mol.Z(a) * mol.xyz(a)[k] for a in range(mol.natom())) for k in range(3)])
    mu = [nuc[k] + np.sum(Dao * dip[k]) for k in range(3)]
    print_out('REF DIP %d %.8f %.8f %.8f\n' % (@ROOT@ + 1, *[x * 2.541766 for x in mu]))
'''


def deck(name):
    atoms, cm, group, basis, ref, frozen, active, nroots, root = CASES[name]
    lines = ['memory 2 gb', 'molecule {', 'units bohr', cm]
    lines += ['%s %.6f %.6f %.6f' % a for a in atoms]
    lines += ['symmetry ' + group, 'no_reorient', 'no_com', '}', 'basis {', 'assign mybas', '[ mybas ]',
              'cartesian', '****']
    for el in sorted({a[0] for a in atoms}):
        lines += ['%s     0' % el, BASIS[basis][el], '****']
    lines += ['}', 'set {', 'reference ' + ref, 'scf_type pk', 'e_convergence 1e-12', 'd_convergence 1e-10',
              'frozen_docc %s' % frozen, 'active %s' % active, 'num_roots %d' % nroots, 'ms0 false',
              'r_convergence 1e-9', 'opdm %s' % ('true' if root is not None else 'false'), '}']
    body = BODY.replace('@NROOTS@', str(nroots)).replace('@HASROOT@', str(root is not None))
    body = body.replace('@ROOT@', str(root)).replace('@FROZEN@', str(frozen)).replace('@ACTIVE@', str(active))
    return '\n'.join(lines) + '\n' + body


if __name__ == '__main__':
    for name in (sys.argv[1:] or CASES):
        with open(name + '.in', 'w') as f:
            f.write(deck(name))
