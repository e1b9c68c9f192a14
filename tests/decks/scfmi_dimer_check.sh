#!/usr/bin/env bash
# scfmi_dimer_check.sh ROOT BUILD CHECKER: runs scfmi_water_dimer, checks its lines, then the
# physics of the SCF-MI energy against psi4 1.3.2's RHF energies of the same dimer and monomers
# (tests/decks/scfmi_psi4.py, scfmi_dimer.in; 6-31G(d) with korvid's digits, bohr geometry):
#   E(dimer) = -152.029086673732, E(donor) = -76.010525643827, E(acceptor) = -76.010538623072,
#   E(donor in dimer basis) = -76.010884915130, E(acceptor in dimer basis) = -76.011162264945.
# - The blocked orbitals are a constrained form of the dimer's determinant: E(SCF-MI) > E(dimer).
# - The SCF-MI interaction E(SCF-MI) - E(donor) - E(acceptor) carries no superposition error; it
#   is bound (negative) and close to the counterpoise-corrected RHF interaction (-7.0395 mEh),
#   above it by less than 1 mEh: the counterpoise value still holds the charge transfer between
#   the molecules, which the blocked orbitals exclude (its order for this dimer, ~0.5 kcal/mol),
#   while the uncorrected RHF interaction (-8.0224 mEh) is lower by the superposition error.
# - Every converged occupied orbital (IOPT=1 print) is zero on the other fragment's functions.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch scfmi
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/scfmi_water_dimer.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/scfmi_water_dimer.expect" output.txt scfmi_water_dimer.dat "$status" || { cat output.txt; exit 1; }
python3 - output.txt <<'PY' || { cat output.txt; exit 1; }
import re, sys
lines = open(sys.argv[1]).read().splitlines()
e = float([l for l in lines if 'FINAL SCF-MI ENERGY=' in l][0].split('=')[1])
edimer, ea, eb = -152.029086673732, -76.010525643827, -76.010538623072
ecp = edimer - (-76.010884915130) - (-76.011162264945)
de = e - ea - eb
print('SCF-MI %.10f  interaction %.6f mEh  counterpoise %.6f mEh' % (e, 1e3 * de, 1e3 * ecp))
ok = e > edimer and de < 0 and ecp < de < ecp + 1.0e-3
# Blocked orbitals: rows 1-19 belong to the donor (orbitals 1-5), rows 20-38 to the acceptor (6-10).
at = lines.index(' ========> CONVERGED ORBITALS')
cols, seen = [], 0
for l in lines[at + 1:]:
    if seen == 38 * 10:
        break
    if re.match(r'^\s+\d+(\s+\d+)*\s*$', l):
        cols = [int(x) for x in l.split()]
        continue
    m = re.match(r'^\s*(\d+)\s+[A-Z]+\s+\d+\s+[A-Z]+\s+(.*)$', l)
    if not m or not cols:
        continue
    row, vals = int(m.group(1)), [float(x) for x in m.group(2).split()]
    for c, x in zip(cols, vals):
        seen += 1
        if (row <= 19) != (c <= 5) and x != 0.0:
            print('orbital', c, 'has', x, 'on function', row); ok = False
if seen != 38 * 10:
    print('read', seen, 'coefficients of the 380 printed'); ok = False
sys.exit(0 if ok else 1)
PY
