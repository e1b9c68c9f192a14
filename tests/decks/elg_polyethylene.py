"""Decks of all-trans polyethylene H-(C2H4)n-H along z (bohr), for tests/decks/elg_polyethylene.sh and bench/elongation.sh.

usage: elg_polyethylene.py UNITS NELONG NATM [STO|N31|AM1|PM3]   (NELONG 0: no $ELG group)
       elg_polyethylene.py UNITS psi4                     (the psi4 geometry block, 6-31G)
C-C 1.53 A, C-H 1.09 A, CCC 113, HCH 107 degrees; the terminal H closes each end along the next
C-C bond, and is the last atom (NTMLB=1), so that the next unit takes its place.
"""
import math, sys
B = 1/0.52917721092
cc, ch, ccc, hch = 1.53, 1.09, 113.0, 107.0
dz = cc*math.sin(math.radians(ccc/2)); dy = cc*math.cos(math.radians(ccc/2))/2
def atoms(n):
    out = []
    ncarb = 2*n
    cs = [(0.0, dy if k % 2 == 0 else -dy, k*dz) for k in range(ncarb)]
    # start H: along the missing bond before carbon 0
    c0 = cs[0]; prev = (0.0, -dy, -dz)
    v = [c0[i]-prev[i] for i in range(3)]; L = math.sqrt(sum(x*x for x in v)); v = [x/L for x in v]
    out.append(('H', 1.0, [c0[i] - ch*v[i] for i in range(3)]))
    a = math.radians(hch/2)
    for k, c in enumerate(cs):
        out.append(('C', 6.0, list(c)))
        s = 1 if c[1] > 0 else -1
        for sx in (1, -1):
            out.append(('H', 1.0, [c[0] + sx*ch*math.sin(a), c[1] + s*ch*math.cos(a), c[2]]))
    cl = cs[-1]; nxt = (0.0, -cl[1], cl[2] + dz)
    v = [nxt[i]-cl[i] for i in range(3)]; L = math.sqrt(sum(x*x for x in v)); v = [x/L for x in v]
    out.append(('H', 1.0, [cl[i] + ch*v[i] for i in range(3)]))
    return out
n = int(sys.argv[1]); mode = sys.argv[2]
if mode == 'psi4':
    print('units bohr\nsymmetry c1\nnocom\nnoreorient\n0 1')
    for s_, z, xyz in atoms(n):
        print('%s %.8f %.8f %.8f' % (s_, xyz[0]*B, xyz[1]*B, xyz[2]*B))
    sys.exit(0)
natm = sys.argv[3]; basis = sys.argv[4] if len(sys.argv) > 4 else 'N31'
grp = {'N31': 'GBASIS=N31 NGAUSS=6', 'STO': 'GBASIS=STO NGAUSS=3', 'AM1': 'GBASIS=AM1', 'PM3': 'GBASIS=PM3'}[basis]
print(' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END')
print(' $BASIS %s $END' % grp)
print(' $SCF CONV=1.0E-9 $END')
if mode != '0': print(' $ELG NELONG=%s NATM=%s NTMLB=1 $END' % (mode, natm))
print(' $DATA\nPOLYETHYLENE H-(C2H4)%d-H\nC1' % n)
for s, z, xyz in atoms(n):
    print('%s %.1f %14.8f %14.8f %14.8f' % (s, z, xyz[0]*B, xyz[1]*B, xyz[2]*B))
print(' $END')
