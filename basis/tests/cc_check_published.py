#!/usr/bin/env python3
"""Compares every correlation-consistent set that the entry builds with the published file of the
set that its word names.

Usage: cc_check_published.py DUMP_EXECUTABLE DATA_DIR NWCHEM_LIBRARY_DIR
Each built set is matched, function by function, against the whole published set: CCx against
cc-pVnZ, ACCx against aug-cc-pVnZ (for Al to Ar with the d functions of the (n+d) sets), CCxC against
cc-pCVnZ and ACCxC against aug-cc-pCVnZ; H and He take the valence sets for core-valence words,
Li, Be, Na, Mg and Ca the plain sets for augmented words, Li, Be, Na and Mg their original
release. A published contracted function is compared without the primitives that its set also
carries as uncontracted functions of that type; shells above f (H, He) or g are not built.
Exit 0 when every set agrees.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'gen'))
import cc_basis  # noqa: E402


def published(src, word, z):
    """The published set, and for Al to Ar outside core-valence words the (n+d) set whose d
    functions replace the set's own."""
    cv, aug = word.endswith('C'), word.startswith('A')
    n = 'DTQ56'.index(word[-2] if cv else word[-1]) + 1
    lev = cc_basis.LEVEL[n - 1]
    if z <= 2:
        cv = False
    if z in (3, 4, 11, 12, 20):
        aug = False
    if cv:
        return src.json(('aug-' if aug else '') + 'cc-pCV%sZ' % lev)[str(z)], None
    plus_d = src.plus_d(z, n, aug) if 13 <= z <= 18 else None
    if aug:
        return src.json('aug-cc-pV%sZ' % lev)[str(z)], plus_d
    return src.plain(z, n), plus_d


def expected(el, plus_d, z):
    lmax = 3 if z <= 2 else 4
    fun = cc_basis.functions(el, lmax)
    if plus_d is not None:
        fun[2] = cc_basis.functions(plus_d, lmax)[2]
    out = []
    for l, (con, unc) in sorted(fun.items()):
        out += [(l, tuple((float(e), float(c)) for e, c in f)) for f in con]
        out += [(l, ((float(e), 1.0),)) for e in unc]
    return sorted(out)


def parse(text):
    sets, cur = {}, None
    for line in text.splitlines():
        w = line.split()
        if w[0] == 'SET':
            cur = sets.setdefault((w[1], int(w[2])), [])
        elif w[0] == 'SHELL':
            cur.append((int(w[1]), []))
        else:
            cur[-1][1].append((float(w[0]), float(w[1])))
    return {k: sorted((l, tuple(p)) for l, p in v) for k, v in sets.items()}


def main():
    dump, data, nwchem = sys.argv[1:4]
    src = cc_basis.Sources(data, nwchem)
    built = parse(subprocess.run([dump], check=True, capture_output=True, text=True).stdout)
    bad = 0
    for (word, z), shells in sorted(built.items(), key=lambda k: (k[0][1], k[0][0])):
        want = expected(*published(src, word, z), z)
        if shells != want:
            bad += 1
            print('%s Z=%d differs from the published set: built %d functions, published %d' %
                  (word, z, len(shells), len(want)))
            for a, b in zip(shells, want):
                if a != b:
                    print('  built %s\n  published %s' % (a, b))
                    break
    words = sorted(set(w for w, _ in built))
    print('%d sets compared over %d words, %d differ' % (len(built), len(words), bad))
    return 1 if bad or len(built) != 350 else 0


if __name__ == '__main__':
    sys.exit(main())
