#!/usr/bin/env bash
# vb_vbo_codes.sh ROOT BUILD: VBO-code starts against the LMO start of the same group. A package
# directory of the script's own holds a small STO-3G VBO library (an oxygen sigma hybrid, the
# hydrogen 1s, the carbon sp2 hybrid and pi orbital: rough model orbitals, enough for a start) that the runs find
# through TORMALPATH. Water's O-H3 pair from "1-3", ethylene's C=C pi pair from "1^" and "2^", and
# its whole C=C ($VBGA "1=2 => 2", codes "1=2": two carbon sp2 hybrids and two pi orbitals) must
# converge to the energies of the LMO starts of the same groups (1e-8). The ethylene pi pair beside the
# Hartree-Fock core is CASSCF(2,2): psi4 1.3.2 (STO-3G, Cartesian, PK, restricted_docc 7, active 2)
# gives -77.116668646802; korvid is 7.7e-9 above it, as its RHF is 8.8e-9 above psi4's
# (-77.0727134510 against -77.072713459842, the basis digits), so that check is held to 2e-8.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbcodes
mkdir -p lib/VBOLIB
python3 - <<'PY' || exit 1
def entry(name, el, z, funcs, coefs, d):
    lines = [" %-20s%5d" % (name, 1), "  1", "%3d   0.00000   0.00000   0.00000    0" % z, "", "  1", "  1",
             "%3d" % len(funcs)]
    for k, (f, c) in enumerate(zip(funcs, coefs)):
        lines.append("%4d%12s%10.5f" % (k + 1, "    1  %-2s%3s" % (el, f), c))
    return lines + ["", "%10.5f%10.5f%10.5f" % tuple(d), ""]
lib = entry("$SIGMA-O-", "O", 8, ["s", "s", "x", "y", "z"], [0.05, -0.18, 0, 0, 0.898], (0, 0, 1))
lib += entry("$SIGMA-H-", "H", 1, ["s"], [1.0], (0, 0, 1))
lib += entry("$SIGMA-C-SP2", "C", 6, ["s", "s", "x", "y", "z"], [0.1, -0.5, 0, 0, 0.7], (0, 0, 1))
lib += entry("$PI-C-IN-C2H4", "C", 6, ["s", "s", "x", "y", "z"], [0, 0, 0, 0, 1.0], (0, 0, 1))
open("lib/VBOLIB/VBOLIBSTO-3G", "w").write("\n".join(lib) + "\n")
PY
export TORMALPATH=$PWD/lib
fail=0
for job in vb_water_oh_lmo vb_water_oh_codes vb_c2h4_pi_lmo vb_c2h4_pi_codes vb_c2h4_cc_lmo vb_c2h4_cc_codes; do
  cp "$root/tests/decks/$job.inp" .
  "$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: $job ended with status $?"; tail -20 "$job.out"; exit 1; }
  grep -q "TERMINATED -ABNORMALLY-" "$job.out" && { echo "FAIL: $job stopped"; tail -20 "$job.out"; exit 1; }
done
python3 - <<'PY' || exit 1
import re
def energy(job):
    e = re.findall(r"TOTAL ENERGY =\s*(-?\d+\.\d+)\s*$", open(job + ".out").read(), re.M)
    return float(e[-1]) if e else None
bad = []
for job, want in (("vb_water_oh_codes", "GROUP 2 ORBITALS FROM VBO CODES:     1->3     3->1"),
                  ("vb_c2h4_pi_codes", "GROUP 2 ORBITALS FROM VBO CODES:    1^(1)    2^(1)"),
                  ("vb_c2h4_cc_codes", "GROUP 2 ORBITALS FROM VBO CODES:     1->2     2->1    1^(1)    2^(1)")):
    if want not in open(job + ".out").read():
        bad.append("%s: no line %r" % (job, want))
for lmo, codes in (("vb_water_oh_lmo", "vb_water_oh_codes"), ("vb_c2h4_pi_lmo", "vb_c2h4_pi_codes"),
                   ("vb_c2h4_cc_lmo", "vb_c2h4_cc_codes")):
    a, b = energy(lmo), energy(codes)
    if a is None or b is None or abs(a - b) > 1e-8:
        bad.append("%s %r against %s %r" % (codes, b, lmo, a))
e = energy("vb_c2h4_pi_codes")
if e is None or abs(e - (-77.116668646802)) > 2e-8:
    bad.append("ethylene pi pair %r against psi4 CASSCF(2,2) -77.116668646802" % e)
for b in bad: print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: VBO-code starts reach the LMO-start energies"
