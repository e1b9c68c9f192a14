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
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbcanonpi
cp "$root/tests/decks/vb_c2h2_canonpi.inp" .
sed 's/^\$CANONPI$//' vb_c2h2_canonpi.inp > vb_c2h2_plainpi.inp
for job in vb_c2h2_canonpi vb_c2h2_plainpi; do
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
for m in bad: print("FAIL: " + m)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: the canonical pi bond of acetylene as the VB pair gives psi4's CASSCF(2,2)"
