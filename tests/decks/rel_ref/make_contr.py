#!/usr/bin/env python3
"""Writes a korvid deck with a published basis typed into $DATA (contracted, SP shells as L).
usage: make_contr.py NAME BASIS 'Z1 x y z;Z2 x y z' (bohr) 'RELWFN=DK' '$RELWFN NORDER=2 $END' [GROUP]"""
import json, sys
SYM = {1: 'H', 17: 'Cl', 35: 'Br', 36: 'Kr', 53: 'I'}
name, basis, geo, rel, relgrp = sys.argv[1:6]
group = sys.argv[6] if len(sys.argv) > 6 else 'C1'
atoms = [tuple(float(v) for v in a.split()) for a in geo.split(';')]
data = json.load(open('/work/shared/data/basis/%s.json' % basis))['elements']
with open(name + '.inp', 'w') as f:
    f.write(' $CONTRL SCFTYP=RHF RUNTYP=ENERGY %s UNITS=BOHR $END\n' % rel)
    if relgrp: f.write('%s\n' % relgrp)
    f.write(' $SCF CONV=1.0E-10 $END\n $GUESS GUESS=HCORE $END\n $DATA\n%s\n%s\n' % (name, group.replace('_', ' ')))
    if group != 'C1': f.write('\n')
    for a in atoms:
        f.write('%s %.1f %.10f %.10f %.10f\n' % (SYM[int(a[0])], a[0], a[1], a[2], a[3]))
        for sh in data[str(int(a[0]))]['electron_shells']:
            ls = sh['angular_momentum']
            if ls == [0, 1]:
                f.write('   L %d\n' % len(sh['exponents']))
                for k, e in enumerate(sh['exponents']):
                    f.write('     %d %s %s %s\n' % (k + 1, e, sh['coefficients'][0][k], sh['coefficients'][1][k]))
                continue
            # A general contraction becomes one shell per coefficient column.
            for col in sh['coefficients']:
                prims = [(e, c) for e, c in zip(sh['exponents'], col) if float(c) != 0.0]
                f.write('   %s %d\n' % ('SPDFG'[ls[0]], len(prims)))
                for k, (e, c) in enumerate(prims):
                    f.write('     %d %s %s\n' % (k + 1, e, c))
        f.write('\n')
    f.write(' $END\n')
