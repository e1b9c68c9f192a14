# gbs_cards.py FILE.gbs ELEMENT: the shells of ELEMENT in a psi4 basis file as korvid $DATA cards
# (one shell card and its numbered primitive lines per shell, then the blank line that ends the
# atom's basis), with psi4's digits.
import sys
path, elem = sys.argv[1], sys.argv[2].upper()
lines = [l.strip() for l in open(path)]
i = 0
while i < len(lines):
    f = lines[i].split()
    if len(f) == 2 and f[0].upper() == elem and f[1] == '0':
        break
    i += 1
else:
    sys.exit('no %s in %s' % (elem, path))
i += 1
out = []
while not lines[i].startswith('****'):
    f = lines[i].split()
    kind, n = f[0].upper(), int(f[1])
    card = {'SP': 'L'}.get(kind, kind)
    out.append('%s %d' % (card, n))
    for k in range(n):
        v = lines[i + 1 + k].replace('D', 'E').replace('d', 'e').split()
        out.append('%d %s' % (k + 1, ' '.join(v)))
    i += n + 1
print('\n'.join(out))
print()
