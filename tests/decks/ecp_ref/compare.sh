#!/usr/bin/env bash
# compare.sh DECK...: runs each gradient deck with korvid (from this worktree's build) and the
# same run with nwchem (to_nwchem.py), in a scratch directory, and prints both gradients and the
# largest difference. Reference making only; not a test.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=${WORK:-$(mktemp -d /tmp/ecpref.XXXXXX)}
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=${KORVID_BUILD:-$root/build}
for deck in "$@"; do
  "$root/korvid-run" "$root/tests/decks/$deck.inp" 1 > "$deck.out" 2>&1
  python3 "$here/to_nwchem.py" "$root/tests/decks/$deck.inp" "$deck.out" > "$deck.nw"
  nwchem "$deck.nw" > "$deck.nwout" 2>&1
  python3 - "$deck" <<'PY'
import re, sys
name = sys.argv[1]
punch = open(name + ".dat").read()
g = punch[punch.rindex(" $GRAD"):].split("\n")
e = float(g[1].split("E=")[1].split()[0])
rows = []
for l in g[2:]:
    if l.strip() == "$END": break
    rows.append([float(x) for x in re.findall(r"-?\d\.\d+E[-+]\d\d", l)])
line = next(l for l in open(name + ".nwout") if l.startswith("PYGRAD"))
w = line.split()
enw = float(w[1]); gnw = [float(x) for x in w[2:]]
print(name, "E korvid %.12f nwchem %.12f diff %.1e" % (e, enw, e - enw))
worst = 0
for a, r in enumerate(rows):
    n = gnw[3 * a:3 * a + 3]
    print("  atom %d korvid %s nwchem %s" % (a + 1, " ".join("%.12f" % x for x in r), " ".join("%.12f" % x for x in n)))
    worst = max(worst, max(abs(x - y) for x, y in zip(r, n)))
print("  largest difference %.2e" % worst)
PY
done
