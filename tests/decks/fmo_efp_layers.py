# fmo_efp_layers.py: two-layer FMO decks beside effective fragments, made from the decks of
# tests/decks/fmo_efp_forces.py (RHF, bohr, two charge-dipole fragments with polarisable points,
# $SCF CONV=1.0E-10), every pair an SCF pair (RESDIM=0). Each line of the standard input is
# "FILE KIND RUNTYP [move K KIND AXIS H]" (K the fragment, KIND t or r, AXIS 0-2, H bohr or rad);
# the deck is written to FILE. Three waters (the pair and the far one, 30 bohr away):
#   one       one layer, STO-3G
#   same      water 1 in layer 2, STO-3G in both layers
#   one631    one layer, 6-31G
#   all2      every water in a 6-31G layer 2 over an STO-3G layer 1
#   far       the far water in a 6-31G layer 2 over STO-3G, the second fragment beside it
#   far_one   the far layout as one STO-3G layer
#   one1, same1   as one and same, FMO1 (NBODY=1)
# Four waters (three close ones and the far one; RITRIM leaves out the trimers with the far one):
#   one3      FMO3, one layer, STO-3G
#   same3     FMO3, waters 2 and 3 in layer 2 (the trimer is layer 1's, its pair 3-2 computed there
#             for it only), STO-3G in both layers
#   one2      FMO2, one layer
#   two2      FMO2, waters 2 and 3 in an MP2 layer 2
#   x64       the layers of two2 in the FMO3-RHF/FMO2-MP2 mode (IXESP=64, NBODY(1)=3,2)
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fmo_efp_forces as fef  # noqa: E402

FMO3 = ' $FMO NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 $END'
FMO4 = ' $FMO NFRAG=4 NBODY=3 RESDIM=0 INDAT(1)=1,1,1,2,2,2,3,3,3,4,4,4 $END'
STO = ['H 1', ' STO 3', '', 'O 8', ' STO 3', '']
N31 = ['H 1', ' N31 6', '', 'O 8', ' N31 6', '']
LAYERS = {  # kind: $FMO words, the basis of layer 1's atoms and of layer 2's (None: $BASIS STO-3G)
    'one': ('', None, None), 'same': ('NLAYER=2 LAYER(1)=2,1,1', None, None), 'one631': ('', N31, None),
    'all2': ('NLAYER=2 LAYER(1)=2,2,2', STO, N31), 'far': ('NLAYER=2 LAYER(1)=1,1,2', STO, N31),
    'far_one': ('', None, None), 'one1': ('NBODY=1', None, None), 'same1': ('NBODY=1 NLAYER=2 LAYER(1)=2,1,1', None, None),
    'one3': ('', None, None), 'same3': ('NLAYER=2 LAYER(1)=1,2,2,1', None, None),
    'one2': ('NBODY=2', None, None), 'two2': ('NBODY=2 NLAYER=2 LAYER(1)=1,2,2,1 MPLEVL(1)=0,2', None, None),
    'x64': ('IXESP=64 NLAYER=2 NBODY(1)=3,2 LAYER(1)=1,2,2,1 MPLEVL(1)=0,2', None, None)}
# The second fragment beside the far water (about 4.8 bohr from its oxygen).
NEAR_FAR = (9.0, -2.5, 29.5)


def make(kind, runtyp, k=-1, fkind='t', a=0, h=0.0):
    words, low, high = LAYERS[kind]
    keep = fef.FR[1]
    if kind.startswith('far'):
        fef.FR[1] = [(n, tuple(p[i] + NEAR_FAR[i] for i in range(3)), m) for n, p, m in keep]
    try:
        if kind in ('one3', 'same3', 'one2', 'two2', 'x64'):
            L = fef.three_body_deck('four', runtyp, k, fkind, a, h).split('\n')
            i = L.index(FMO4)
            L[i] = FMO4[:-5]
            if 'NBODY' in words:
                L[i] = L[i].replace(' NBODY=3', '')
        else:
            L = fef.deck(runtyp, k, fkind, a, h).split('\n')
            i = L.index(FMO3)
            L[i] = FMO3[:-5].replace(' INDAT', ' RESDIM=0 INDAT')
        L.insert(i + 1, '  %s $END' % words)
    finally:
        fef.FR[1] = keep
    d = L.index(' $DATA')
    assert L[d + 3:d + 6] == ['H 1', 'O 8', ' $END']
    two = [x.replace('H 1', 'H-2 1').replace('O 8', 'O-2 8') for x in (high or low or [])] if 'NLAYER' in words else []
    if low is None:
        # Layer 2's library atoms take the $BASIS set as layer 1's do.
        lib = ['H 1', 'O 8'] + (['H-2 1', 'O-2 8'] if 'NLAYER' in words else [])
    else:
        lib = low + two
        L.remove(' $BASIS GBASIS=STO NGAUSS=3 $END')
        d -= 1
    L[d + 3:d + 5] = lib
    return '\n'.join(L)


if __name__ == '__main__':
    for line in sys.stdin:
        if not line.strip():
            continue
        f, kind, runtyp, *x = line.split()
        args = (int(x[1]), x[2], int(x[3]), float(x[4])) if x else ()
        with open(f, 'w') as out:
            out.write(make(kind, runtyp, *args))
