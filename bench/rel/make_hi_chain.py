#!/usr/bin/env python3
"""(HI)n for the relativistic benchmark: n H-I molecules (3.04 bohr) side by side 8 bohr apart,
every 3-21G primitive its own shell (90 functions per HI); writes hi<n>.inp (korvid, DK2, RHF)
and hi<n>.nw (nwchem, douglas-kroll dkh)."""
import json, sys
n = int(sys.argv[1])
data = json.load(open('/work/shared/data/basis/3-21G.json'))['elements']
def prims(z):
    out = []
    for sh in data[str(z)]['electron_shells']:
        for l in sh['angular_momentum']:
            for e in sh['exponents']:
                if ('SPDFG'[l], e) not in out: out.append(('SPDFG'[l], e))
    return out
atoms = []
for k in range(n):
    atoms += [(53, 'I', 8.0 * k, 0.0, 0.0), (1, 'H', 8.0 * k, 0.0, 3.04)]
with open('hi%d.inp' % n, 'w') as f:
    f.write(' $CONTRL SCFTYP=RHF RUNTYP=ENERGY RELWFN=DK UNITS=BOHR $END\n $SYSTEM MWORDS=200 $END\n')
    f.write(' $SCF CONV=1.0E-6 DIRSCF=.FALSE. $END\n $GUESS GUESS=HCORE $END\n $DATA\n(HI)%d\nC1\n' % n)
    for z, s, x, y, zz in atoms:
        f.write('%s %.1f %.6f %.6f %.6f\n' % (s, z, x, y, zz))
        for l, e in prims(z): f.write('   %s 1\n     1 %s 1.0\n' % (l, e))
        f.write('\n')
    f.write(' $END\n')
with open('hi%d.nw' % n, 'w') as f:
    f.write('start hi%d\nmemory 1600 mb\ngeometry units bohr noautoz nocenter noautosym\n' % n)
    for z, s, x, y, zz in atoms: f.write(' %s %.6f %.6f %.6f\n' % (s, x, y, zz))
    f.write('end\nbasis cartesian\n')
    for z, s in ((53, 'I'), (1, 'H')):
        for l, e in prims(z): f.write(' %s %s\n  %s 1.0\n' % (s, l, e))
    f.write('end\nrelativistic\n douglas-kroll dkh\nend\nscf\n rhf\n thresh 1e-6\n maxiter 100\nend\ntask scf energy\n')
