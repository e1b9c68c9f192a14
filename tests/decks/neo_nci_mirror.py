#!/usr/bin/env python3
# mirror.py PUNCH: the $VEC and $VECPRO groups of PUNCH (the last of each) reflected through the
# midplane of [FHF]- built by fhf (F1 9, H 2, F2 9, ghost 2 electronic functions; H 2, ghost 2
# nuclear), as MOREAD guess groups for the mirror-image run.
import sys
def groups(path, name):
    out, cur = None, None
    for line in open(path):
        if line.rstrip() == " $" + name: cur = []
        elif cur is not None and line.startswith(" $END"): out, cur = cur, None
        elif cur is not None: cur.append(line.rstrip("\n"))
    return out
def parse(lines, n):
    vals = []
    for l in lines:
        l = l.ljust(80)
        for m in range(5):
            f = l[5 + 15 * m:20 + 15 * m]
            if f.strip(): vals.append(float(f))
    return [vals[i * n:(i + 1) * n] for i in range(len(vals) // n)]
def emit(name, cols):
    print(" $" + name)
    for j, c in enumerate(cols, 1):
        for k in range(0, len(c), 5):
            print("%2d%3d" % (j % 100, k // 5 + 1) + "".join("%15.8E" % x for x in c[k:k + 5]))
    print(" $END")
pe = sys.argv[1]
ne = 22
perm = list(range(11, 20)) + [20, 21] + list(range(0, 9)) + [9, 10]
sign = [1.0] * ne
for base in (0, 11):
    for shell in (1, 5): sign[base + shell + 3] = -1.0
ve = parse(groups(pe, "VEC"), ne)
emit("VEC", [[sign[i] * c[perm[i]] for i in range(ne)] for c in ve])
vn = parse(groups(pe, "VECPRO"), 4)
emit("VECPRO", [[c[2], c[3], c[0], c[1]] for c in vn])
