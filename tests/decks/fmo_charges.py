#!/usr/bin/env python3
"""The charge analysis of an FMO run ($FMOPRP NPRINT=8, $CONTRL NPRINT=-5) recomputed from the
atomic populations it prints, against the charges it prints.

usage: fmo_charges.py OUTPUT INDAT BONDS SCHEME [LEVELS]
  INDAT   the fragment of each atom, comma separated
  BONDS   the cut bonds "detached-attached,..." (atoms from 1), or "-" for none
  SCHEME  IMECT (how the change of an atom two fragments share is split)
  LEVELS  the n-body charges to check (default "1,2")

Each monomer's populations ("Monomer I of layer L", then "Atomic populations") hold its atoms in
slot order: its own atoms, then one extra slot at the detached atom of each cut bond whose attached
atom it holds. A pair's populations follow its " iFrag= I jFrag= J" line, its atoms being I's own,
J's own, then the extra slots of either whose detached atom lies outside the pair; it is computed
in the layer whose monomers were printed last, and measured against those. From them:
- the charge moved onto I in each pair (I, J), against Q(I->J) of the two-body table (printed
  F8.4): the change of the pair's population on I's atoms against its monomers', an atom a cut bond
  between I and J shares split by SCHEME;
- Q(1) and Q(2) of the n-body table (printed F12.6): each atom's nuclear charge less the monomers'
  populations on it, less the pairs' changes of it.
Prints one line per failed check and exits 1 when any failed.
"""
import re
import sys


def blocks(text):
    """The population tables in order, each with the line that names its n-mer."""
    lines = text.split("\n")
    out, who = [], None
    for k, l in enumerate(lines):
        m = re.match(r"^ Monomer +(\d+) of layer +(\d+)$", l)
        if m:
            who = ("m", int(m.group(1)), int(m.group(2)))
            continue
        m = re.match(r"^ +iFrag= +(\d+) jFrag= +(\d+) (kFrag= +(\d+) )?EFMOu=", l)
        if m:
            who = ("p", int(m.group(1)), int(m.group(2))) if not m.group(3) else ("t",)
            continue
        if l.strip() == "Atomic populations" and who is not None:
            pops = []
            for r in lines[k + 2:]:
                f = r.split()
                if len(f) != 3 or not f[0].isdigit():
                    break
                pops.append((float(f[1]), float(f[2])))
            out.append((who, pops))
            who = None
    return out


def main():
    text = open(sys.argv[1]).read()
    indat = [int(x) for x in sys.argv[2].split(",")]
    bonds = [] if sys.argv[3] == "-" else [tuple(int(y) for y in b.split("-")) for b in sys.argv[3].split(",")]
    scheme = int(sys.argv[4])
    levels = [int(x) for x in (sys.argv[5] if len(sys.argv) > 5 else "1,2").split(",")]
    na = len(indat)
    nf = max(indat)
    own = {f: [a for a in range(1, na + 1) if indat[a - 1] == f] for f in range(1, nf + 1)}
    extra = {f: [d for d, c in bonds if indat[c - 1] == f] for f in range(1, nf + 1)}
    slots = {f: own[f] + extra[f] for f in own}
    mono, pairs, last = {}, {}, {}
    layer = 1
    for who, pops in blocks(text):
        if who[0] == "m":
            layer = who[2]
            mono[(who[1], layer)] = [q for _, q in pops]
            last[who[1]] = layer  # its own layer is its last
        elif who[0] == "p":
            i, j = who[1], who[2]
            atoms = own[i] + own[j] + [d for d in extra[i] + extra[j] if indat[d - 1] not in (i, j)]
            pairs[(i, j)] = (atoms, pops, layer)
    bad = []
    if len(last) != nf:
        bad.append("monomer populations of %d fragments printed, not %d" % (len(last), nf))

    def slot_pop(f, a, l):
        return sum(mono[(f, l)][k] for k, x in enumerate(slots[f]) if x == a)

    def ct(i, j):
        atoms, pops, l = pairs[(i, j)]
        qm = lambda f, k: mono[(f, l)][k]
        c = 0.0
        for a, (z, q) in zip(atoms, pops):
            f = indat[a - 1]
            mine = [b for b, (d, e) in enumerate(bonds) if a in (d, e)]
            if not mine:
                if f == i:
                    c += q - qm(f, slots[f].index(a))
                continue
            if len(mine) > 1:
                return 0.0  # the run warns that the rule cannot split the atom
            d, e = bonds[mine[0]]
            f2 = indat[e - 1]
            qa = qm(f, slots[f].index(a))
            if {f, f2} == {i, j}:
                qb = qm(f2, slots[f2].index(d, len(own[f2])))
                dx, y, p, r = q - qa - qb, z - q, 1 - qb, z - qa - 1
                sp = p if f == j else r
                c += {0: lambda: dx / 2,
                      1: lambda: dx * sp / (p + r),
                      2: lambda: dx * abs(sp) / (abs(p) + abs(r)),
                      3: lambda: dx * (y - sp) / (2 * y - p - r),
                      4: lambda: dx * abs(y - sp) / (abs(y - p) + abs(y - r))}[scheme]()
            elif f == i:
                c += q - qa
            elif f2 == i and a == d:
                c += q - qm(f2, slots[f2].index(d, len(own[f2])))
        return c

    table = {}
    m = re.search(r"I +J DL +Z +R +Q\(I->J\).*\n -+\n((?: +\d+ +\d+ [A-Z]\d .*\n)+)", text)
    for row in (m.group(1).strip("\n").split("\n") if m else []):
        f = row.split()
        table[(int(f[0]), int(f[1]))] = float(f[5])
    for (i, j) in pairs:
        want = ct(i, j)
        got = table.get((i, j))
        if got is None or abs(got - want) > 6e-5:
            bad.append("pair %d,%d: Q(I->J) %s, from the populations %.6f" % (i, j, got, want))
    # The n-body charges.
    q1 = [0.0] * (na + 1)
    for f, l in last.items():
        for k, a in enumerate(slots[f]):
            q1[a] -= mono[(f, l)][k]
    dq2 = [0.0] * (na + 1)
    for (i, j), (atoms, pops, l) in pairs.items():
        for a, (_, q) in zip(atoms, pops):
            dq2[a] -= q - slot_pop(i, a, l) - slot_pop(j, a, l)
    rows = re.search(r"atomic charges Q\(n\)\n\n.*\n((?: +\d+ +\d+ +[\d.]+ .*\n)+)", text)
    got = {}
    for row in (rows.group(1).strip("\n").split("\n") if rows else []):
        f = row.split()
        got[int(f[0])] = (float(f[2]), [float(x) for x in f[3:]])
    if len(got) != na:
        bad.append("n-body charges of %d atoms printed, not %d" % (len(got), na))
    for a in range(1, na + 1):
        if a not in got:
            continue
        za, qs = got[a]
        want = {1: za + q1[a], 2: za + q1[a] + dq2[a]}
        for n in levels:
            if n in want and (len(qs) < n or abs(qs[n - 1] - want[n]) > 2e-6):
                bad.append("atom %d: Q(%d) %s, from the populations %.7f" % (a, n, qs[n - 1] if len(qs) >= n else None,
                                                                              want[n]))
    for b in bad:
        print("FAIL: " + b)
    sys.exit(1 if bad else 0)


main()
