#!/usr/bin/env bash
# vb_canonpi.sh ROOT BUILD: acetylene (STO-3G, bohr, on z) with $CANONPI. The three C-C LMOs are
# replaced by combinations that follow the library sigma hybrids and pi orbitals (pi 1 along x,
# pi 2 along y for a bond on z), so "BOND 1 2 2 1" (kind 2) puts the pi bond along x into the VB
# group (Coulson-Fischer pair) and "LMO 7 1" the other pi bond back into the Hartree-Fock core.
# That is CASSCF(2,2) over pi_x and pi_x*: psi4 1.3.2 (STO-3G, Cartesian, PK, D2h, restricted_docc
# [3,0,0,0,0,2,1,0], active [0,0,1,0,0,0,0,1], vb_psi4.py acetylene_pi_pair) gives
# -75.88508379561372; korvid's RHF is 1.5e-8 above psi4's (-75.8528842419 against
# -75.85288425697917, the basis digits), so the check is held to 3e-8. The same deck without
# $CANONPI reaches the same energy (the pi pair is cylindrical) to 1e-8.
# N2 (6-31G*, on a line parallel to z off the origin, LMONLY with the LMO print, $CANONLP and
# $CANONPI): the Pipek-Mezey LMOs of the triple bond mix sigma and pi a little and tilt the pi pair;
# the canonical ones must be one sigma bond (coefficients only on s, z, xx, yy, zz), one pi bond
# along x (x, xz) and one along y (y, yz), every other coefficient below 2e-5: the library hybrids
# and pi orbitals (with their d parts) turned onto the bond.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbcanonpi
cp "$root/tests/decks/vb_c2h2_canonpi.inp" "$root/tests/decks/vb_n2_canonpi.inp" .
sed 's/^\$CANONPI$//' vb_c2h2_canonpi.inp > vb_c2h2_plainpi.inp
for job in vb_c2h2_canonpi vb_c2h2_plainpi vb_n2_canonpi; do
  "$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: $job ended with status $?"; tail -20 "$job.out"; exit 1; }
  grep -q "TERMINATED -ABNORMALLY-" "$job.out" && { echo "FAIL: $job stopped"; tail -20 "$job.out"; exit 1; }
done
python3 - <<'PY' || exit 1
import re
def energy(job):
    e = re.findall(r"TOTAL ENERGY =\s*(-?\d+\.\d+)\s*$", open(job + ".out").read(), re.M)
    return float(e[-1]) if e else None
bad = []
out = open("vb_c2h2_canonpi.out").read()
for want in (" Num. of orbitals     6  2", "  VBO LIB IS: ./VBOLIB/VBOLIBSTO-3G"):
    if want not in out.splitlines():
        bad.append("no line %r" % want)
if "invalide bond specification" in out:
    bad.append("kind 2 of the C-C pair not found")
a, b = energy("vb_c2h2_canonpi"), energy("vb_c2h2_plainpi")
if a is None or abs(a - (-75.88508379561372)) > 3e-8:
    bad.append("canonical pi pair %r against psi4 CASSCF(2,2) -75.88508379561372" % a)
if a is None or b is None or abs(a - b) > 1e-8:
    bad.append("canonical pi pair %r against the plain LMO start %r" % (a, b))
# N2: the bond LMOs (both atoms above 0.2 of the squared coefficients) by their function types.
text = open("vb_n2_canonpi.out").read().split(" Localized molecular orbitals by PM method\n")[2]
text = text.split(" PARTITIONING OF LMOs")[0]
rows = {}
for line in text.split("\n"):
    m = re.match(r"^\s*(\d+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(-?\d.*)$", line)
    if m:
        rows.setdefault(int(m.group(1)), [int(m.group(2)), m.group(4), []])[2].extend(float(x) for x in m.group(5).split())
rows = [rows[k] for k in sorted(rows)]
classes = {"sigma": {"s", "z", "xx", "yy", "zz"}, "pi x": {"x", "xz"}, "pi y": {"y", "yz"}}
found = []
for k in range(len(rows[0][2]) if rows else 0):
    tot = sum(r[2][k] ** 2 for r in rows)
    on = [sum(r[2][k] ** 2 for r in rows if r[0] == a) / tot for a in (1, 2)]
    if min(on) < 0.2:
        continue
    kinds = [c for c, t in classes.items() if all(abs(r[2][k]) < 2e-5 for r in rows if r[1] not in t)]
    found.append(kinds[0] if len(kinds) == 1 else "mixed LMO %d" % (k + 1))
if sorted(found) != ["pi x", "pi y", "sigma"]:
    bad.append("N2 bond LMOs %r, not one sigma and two pi" % found)
for m in bad: print("FAIL: " + m)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: canonical bonds of acetylene (psi4 CASSCF(2,2)) and N2 (sigma and pi)"
