#!/usr/bin/env python3
"""Writes the korvid deck and the nwchem input of a molecule whose basis is the set of distinct
primitives of a published basis, every primitive its own shell (s and p exponents of an SP shell
become separate shells).  usage: make_prim.py NAME BASIS ORDER 'Z1 x y z;Z2 x y z' (bohr)"""
import json, sys
SYM = {1: 'H', 17: 'Cl', 35: 'Br', 36: 'Kr', 53: 'I'}
name, basis, order, geo = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
group = sys.argv[5] if len(sys.argv) > 5 else 'C1'
atoms = [tuple(float(v) for v in a.split()) for a in geo.split(';')]
data = json.load(open('/work/shared/data/basis/%s.json' % basis))['elements']
def prims(z):
    out = []
    for sh in data[str(int(z))]['electron_shells']:
        for l in sh['angular_momentum']:
            for e in sh['exponents']:
                k = ('SPDFG'[l], e)
                if k not in out: out.append(k)
    return out
dk = {1: 'fpp', 2: 'dkh', 3: 'dk3'}.get(order, 'dkh')
with open(name + '.inp', 'w') as f:
    f.write(' $CONTRL SCFTYP=RHF RUNTYP=ENERGY RELWFN=DK ICHARG=0 UNITS=BOHR $END\n')
    f.write(' $RELWFN NORDER=%d $END\n $SCF CONV=1.0E-10 $END\n $GUESS GUESS=HCORE $END\n $DATA\n%s\n%s\n' % (order, name, group.replace('_', ' ') + ('\n' if group != 'C1' else '')))
    for a in atoms:
        f.write('%s %.1f %.10f %.10f %.10f\n' % (SYM[int(a[0])], a[0], a[1], a[2], a[3]))
        for l, e in prims(a[0]):
            f.write('   %s 1\n     1 %s 1.0\n' % (l, e))
        f.write('\n')
    f.write(' $END\n')
with open(name + '.nw', 'w') as f:
    f.write('start %s\necho\ngeometry units bohr noautoz nocenter noautosym\n' % name)
    for a in atoms:
        f.write(' %s %.10f %.10f %.10f\n' % (SYM[int(a[0])], a[1], a[2], a[3]))
    f.write('end\nbasis cartesian\n')
    for z in sorted(set(int(a[0]) for a in atoms)):
        for l, e in prims(z):
            f.write(' %s %s\n  %s 1.0\n' % (SYM[z], l, e))
    f.write('end\nrelativistic\n douglas-kroll %s\nend\nscf\n rhf\n thresh 1e-10\n tol2e 1e-14\nend\ntask scf energy\n' % dk)
