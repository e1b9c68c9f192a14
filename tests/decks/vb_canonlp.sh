#!/usr/bin/env bash
# vb_canonlp.sh ROOT BUILD: the canonical lone pairs of formaldehyde's oxygen (STO-3G, bohr, in the
# yz plane, C=O along +z), LMONLY with the LMO print. The oxygen (one neighbour, a double bond) has
# two lone pairs: type 1 along C->O, type 2 in the molecular plane normal to the bond (-y, from the
# carbon's plane normal x cross the bond). The Pipek-Mezey LMOs already separate them (an s-z lone
# pair and a pure in-plane p one), so $CANONLP must give back the same orbitals, each within 2e-5 up
# to its sign (the orbitals of the other LMOs untouched), and with the phase of the library
# orbitals turned onto those directions: the in-plane lone pair's oxygen y coefficient negative,
# the axial one's oxygen z coefficient positive.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbcanonlp
cp "$root/tests/decks/vb_ch2o_canonlp.inp" .
sed 's/^\$CANONLP$//' vb_ch2o_canonlp.inp > vb_ch2o_plainlp.inp
grep -q '^\$CANONLP$' vb_ch2o_plainlp.inp && { echo "FAIL: plain deck still asks for canonical lone pairs"; exit 1; }
for job in vb_ch2o_canonlp vb_ch2o_plainlp; do
  "$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: $job ended with status $?"; tail -20 "$job.out"; exit 1; }
  grep -q "TERMINATED -ABNORMALLY-" "$job.out" && { echo "FAIL: $job stopped"; tail -20 "$job.out"; exit 1; }
done
python3 - <<'PY' || exit 1
import re
def lmos(job):
    # The second PM print (the first is of the RHF orbitals): rows (atom, element, type) -> coefficients.
    text = open(job + ".out").read().split(" Localized molecular orbitals by PM method\n")[2]
    text = text.split(" PARTITIONING OF LMOs")[0]
    rows = {}
    for line in text.split("\n"):
        m = re.match(r"^\s*(\d+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(-?\d.*)$", line)
        if m:
            rows.setdefault(int(m.group(1)), [(int(m.group(2)), m.group(4)), []])[1].extend(
                float(x) for x in m.group(5).split())
    return [rows[k] for k in sorted(rows)]
a, b = lmos("vb_ch2o_canonlp"), lmos("vb_ch2o_plainlp")
bad = []
n = len(a[0][1])
if n != 8 or len(a) != 12 or [r[0] for r in a] != [r[0] for r in b]:
    bad.append("unexpected LMO print: %d LMOs over %d functions" % (n, len(a)))
else:
    for k in range(n):
        ca, cb = [r[1][k] for r in a], [r[1][k] for r in b]
        big = max(range(len(cb)), key=lambda i: abs(cb[i]))
        s = 1.0 if ca[big] * cb[big] > 0 else -1.0
        d = max(abs(x - s * y) for x, y in zip(ca, cb))
        if d > 2e-5:
            bad.append("LMO %d differs from the plain LMO by %.1e" % (k + 1, d))
    def coef(k, atom, typ):
        return [r[1][k] for r in a if r[0] == (atom, typ)]
    # The oxygen (atom 2) one-centre lone pairs: the in-plane p one and the axial one.
    share = lambda k: sum(r[1][k] ** 2 for r in a if r[0][0] == 2) / sum(r[1][k] ** 2 for r in a)
    one = [k for k in range(n) if share(k) > 0.9]
    inplane = [k for k in one if abs(coef(k, 2, "y")[0]) > 0.9]
    axial = [k for k in one if abs(coef(k, 2, "y")[0]) < 1e-4 and abs(coef(k, 2, "z")[0]) > 0.2]
    if len(inplane) != 1 or coef(inplane[0], 2, "y")[0] > 0:
        bad.append("in-plane lone pair not along -y: %r" % [coef(k, 2, "y") for k in inplane])
    if len(axial) != 1 or coef(axial[0], 2, "z")[0] < 0:
        bad.append("axial lone pair not along +z: %r" % [coef(k, 2, "z") for k in axial])
for m in bad: print("FAIL: " + m)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: canonical lone pairs of formaldehyde"
