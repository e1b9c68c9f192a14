#!/usr/bin/env bash
# vb_pivbo.sh ROOT BUILD: pi orbitals on listed atoms for ethylene's C=C pi pair (STO-3G, bohr, in
# the yz plane). $02PIVBO "1 2" gives the group a library pi orbital on each carbon turned onto the
# carbon's plane normal: the Coulson-Fischer pair beside the Hartree-Fock core converges to the
# LMO start of the same group (vb_c2h4_pi_lmo, 1e-8) and to psi4 1.3.2 CASSCF(2,2)
# -77.116668646802 (restricted_docc 7, active 2; korvid's RHF is 8.8e-9 above psi4's, the basis
# digits, so held to 2e-8, as in vb_vbo_codes.sh). With the orbitals kept (CIONLY) the start
# itself is compared: an explicit $02PIDIR along -x (the normal, opposite sign) gives the plane
# normal's energy (1e-9); "2 1" gives it too, the two orbitals swapped; $02PIDIR along (1,1,0)
# tilts both orbitals into the plane and must raise the energy (by more than 1e-3).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbpivbo
cp "$root/tests/decks/vb_c2h4_pivbo.inp" "$root/tests/decks/vb_c2h4_pi_lmo.inp" .
cionly() { sed 's|^#! VB(2)/STO-3G$|#! VB(2)/STO-3G CIONLY|' vb_c2h4_pivbo.inp; }
cionly > ci_normal.inp
cionly | sed 's/^\$02PIVBO$/$02PIDIR\n-1.0 0.0 0.0\n$02PIVBO/' > ci_minus_x.inp
cionly | sed 's/^1 2$/2 1/' > ci_swapped.inp
cionly | sed 's/^\$02PIVBO$/$02PIDIR\n1.0 1.0 0.0\n$02PIVBO/' > ci_tilted.inp
grep -q '^-1.0 0.0 0.0$' ci_minus_x.inp && grep -q '^2 1$' ci_swapped.inp || { echo "FAIL: variants not made"; exit 1; }
for job in vb_c2h4_pivbo vb_c2h4_pi_lmo ci_normal ci_minus_x ci_swapped ci_tilted; do
  "$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: $job ended with status $?"; tail -20 "$job.out"; exit 1; }
  grep -q "TERMINATED -ABNORMALLY-" "$job.out" && { echo "FAIL: $job stopped"; tail -20 "$job.out"; exit 1; }
done
python3 - <<'PY' || exit 1
import re
def energy(job):
    e = re.findall(r"TOTAL ENERGY =\s*(-?\d+\.\d+)\s*$", open(job + ".out").read(), re.M)
    return float(e[-1]) if e else None
bad = []
for job, want in (("vb_c2h4_pivbo", "  GROUP 2 PI ORBITALS ON LISTED ATOMS:    1^(1)    2^(1)"),
                  ("ci_swapped", "  GROUP 2 PI ORBITALS ON LISTED ATOMS:    2^(1)    1^(1)")):
    if want not in open(job + ".out").read().splitlines():
        bad.append("%s: no line %r" % (job, want))
a, b = energy("vb_c2h4_pivbo"), energy("vb_c2h4_pi_lmo")
if a is None or b is None or abs(a - b) > 1e-8:
    bad.append("pi orbitals on atoms %r against the LMO start %r" % (a, b))
if a is None or abs(a - (-77.116668646802)) > 2e-8:
    bad.append("pi orbitals on atoms %r against psi4 CASSCF(2,2) -77.116668646802" % a)
e = {j: energy(j) for j in ("ci_normal", "ci_minus_x", "ci_swapped", "ci_tilted")}
if None in e.values():
    bad.append("a CIONLY run printed no energy: %r" % e)
else:
    for j in ("ci_minus_x", "ci_swapped"):
        if abs(e[j] - e["ci_normal"]) > 1e-9:
            bad.append("%s %r against the plane normals %r" % (j, e[j], e["ci_normal"]))
    if e["ci_tilted"] - e["ci_normal"] < 1e-3:
        bad.append("tilted direction %r not above the plane normals %r" % (e["ci_tilted"], e["ci_normal"]))
for m in bad: print("FAIL: " + m)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: pi orbitals on listed atoms"
