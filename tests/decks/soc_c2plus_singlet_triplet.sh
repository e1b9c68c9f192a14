#!/usr/bin/env bash
# soc_c2plus_singlet_triplet.sh ROOT BUILD: C2+ 1s2 2p2 (the primitives and frozen 1s of
# soc_c2plus_3p) with a singlet block (1D and 1S, six states) before the triplet block (3P, three
# states), OPERAT=HSO1 and HSO2. The spin-orbit operator mixes 3P2 with 1D2 and 3P0 with 1S0, so
# the fifteen levels fall into degenerate groups of 1, 3, 5, 5 and 1 (J = 0, 1, 2 of 3P, J = 2
# of 1D, J = 0 of 1S), and a unitary transformation keeps the trace: the sum of the levels equals
# the sum of MULT times the spin-free energies (2e-8 hartree, the printed digits).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch sost
export KORVID_SCRATCH=$work/scr
failed=0
for op in HSO1 HSO2; do
  sed -e "s/OPERAT=HSO1/OPERAT=$op/;s/MULT=3/MULT=1/" \
      -e 's/NUMCI=1 IROOTS(1)=3 NSTATE(1)=3/NUMCI=2 IROOTS(1)=6,3 NSTATE(1)=6,3/' \
      -e 's/^ \$DRT1 .*/ $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END\n $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END/' \
      "$root/tests/decks/soc_c2plus_3p.inp" >"$op.inp"
  "$root/korvid-run" "$op.inp" 1 >"$op.out" 2>"$op.err" || { echo "$op: the run failed"; cat "$op.out"; failed=1; continue; }
  python3 - "$op.out" <<'PY' || { echo "$op: failed"; failed=1; }
import re, sys
text = open(sys.argv[1]).read().split('\n')
# The spin-free energies of the two blocks in order (the CI prints each block's states).
e = [float(m.group(1)) for l in text for m in [re.match(r'\s*STATE #\s+\d+\s+ENERGY =\s+(\S+)', l)] if m]
start = next(k for k, l in enumerate(text) if 'CI ENERGY LEVELS IN CM-1' in l)
levels = []
for l in text[start + 1:]:
    f = l.split()
    if len(f) != 3:
        break
    levels.append((float(f[1]), float(f[2])))
mult = [1] * 6 + [3] * 3
ok = len(e) == 9 and len(levels) == 15
groups = []
for rel, _ in levels:
    if groups and abs(rel - groups[-1][0]) < 1e-3:
        groups[-1][1] += 1
    else:
        groups.append([rel, 1])
sizes = [g[1] for g in groups]
trace = sum(m * x for m, x in zip(mult, e)) if ok else 0.0
total = sum(a for _, a in levels)
print('groups', sizes, 'sum of levels %.10f, trace %.10f' % (total, trace))
ok = ok and sizes == [1, 3, 5, 5, 1] and abs(total - trace) < 2e-8
sys.exit(0 if ok else 1)
PY
done
exit $failed
