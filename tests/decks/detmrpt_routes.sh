#!/usr/bin/env bash
# detmrpt_routes.sh ROOT BUILD: the determinant MRPT decks of singlet CH2 through the other
# routes, and the relations between their printed numbers.
#   detmrpt_ch2_s_cas22 on 4 processes (the integral classes gathered from the distributed
#   arrays, the tasks from the shared counter) gives the E(2) and the total of 1 process (1e-9).
#   CANON=.FALSE. skips the canonicalisation (with its message, no second CI) and NOS=.TRUE. takes
#   the natural orbitals (with its message): the MCSCF orbitals are already canonical and the two
#   active orbitals differ in symmetry, so both give the E(2) of the default run (1e-8).
#   RDVECS=.TRUE. (the orbitals taken as read) repeats the CI in the canonical orbitals and gives
#   the same E(2) (1e-9).
#   The nine classes of the breakdown add up to its TOTAL and to E(2) (5e-9: nine printed values
#   of nine decimals); TOTAL 0TH + 1ST is the CI energy less the nuclear repulsion.
#   Two states (detmrpt_ch2_s_2st): the TOTAL BARYCENTRIC lines differ as the VAL/ACT lines do,
#   and the diagonal of the second-order Hamiltonian plus the CI energies is the diagonal of the
#   "UP TO 2ND ORDER" matrix, whose off-diagonal element is the second-order one (2e-9).
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch detmrpt-routes
base=$decks/detmrpt_ch2_s_cas22.inp
rc=0
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "$1: the run failed"; tail -20 "$1.out"; rc=1; }
}
with_card() {  # with_card NAME CARD: the base deck with CARD after its $CONTRL
  { head -1 "$base"; echo " $2"; sed -n '2,$p' "$base"; } >"$1.inp"
}
cp "$base" base.inp
run base 1
cp "$base" np4.inp
run np4 4
with_card nocanon '$DETPT CANON=.FALSE. $END'
with_card nos '$DETPT NOS=.TRUE. $END'
with_card rdvecs '$MRMP RDVECS=.TRUE. $END'
run nocanon 1
run nos 1
run rdvecs 1
cp "$decks/detmrpt_ch2_s_2st.inp" twost.inp
run twost 1
[ $rc = 0 ] || exit 1
for w in "BY REQUEST, SKIPPING CANONICALIZATION" "CORE, ACTIVE AND EXTERNAL ORBITALS WILL NOT BE CANONICALIZED!"; do
  grep -qF "$w" nocanon.out || { echo "nocanon: no line '$w'"; rc=1; }
done
grep -q "EXECUTING CI FOR REFERENCE STATES IN THE CANONICAL" rdvecs.out || { echo "rdvecs: no second CI"; rc=1; }
grep -q "PARALLEL EXECUTION IN PROGRESS" np4.out || { echo "np4: the distributed integral classes were not read"; rc=1; }
grep -q "EXECUTING CI FOR REFERENCE STATES IN THE CANONICAL" nocanon.out && { echo "nocanon: a second CI ran"; rc=1; }
[ "$(grep -c 'USING NO-S, SKIPPING CANONICALIZATION' nos.out)" = 1 ] || { echo "nos: the NO message is not printed once"; rc=1; }
grep -qF "NATURAL ORBITALS USED IN ACTIVE SPACE" nos.out || { echo "nos: no natural-orbital option line"; rc=1; }
python3 - <<'PY' || rc=1
import re
def lines(name):
    return open(name + '.out').read().splitlines()
def num(name, label, nth=1):
    found = [l for l in lines(name) if label in l]
    if len(found) < nth:
        raise SystemExit('%s: no line %r' % (name, label))
    return float(found[nth - 1].split(label, 1)[1].split()[0])
bad = []
e2 = {n: num(n, '2ND ORDER ENERGY CORRECTION  =') for n in ('base', 'np4', 'nocanon', 'nos', 'rdvecs')}
et = {n: num(n, 'TOTAL MRPT2, E(MP2) 0TH + 1ST + 2ND ORDER ENERGY =') for n in ('base', 'np4')}
if abs(e2['np4'] - e2['base']) > 1e-9 or abs(et['np4'] - et['base']) > 1e-9:
    bad.append('4 processes: E(2) %.10f total %.10f, 1 process %.10f %.10f' % (e2['np4'], et['np4'], e2['base'], et['base']))
for n, tol in (('nocanon', 1e-8), ('nos', 1e-8), ('rdvecs', 1e-9)):
    if abs(e2[n] - e2['base']) > tol:
        bad.append('%s: E(2) %.10f, the default run %.10f' % (n, e2[n], e2['base']))
labels = ['V -> A ', 'V -> E ', 'A -> E ', 'VV -> AA', 'VV -> AE', 'VA -> AE', 'VV -> EE', 'VA -> EE', 'AA -> EE']
cls = [num('base', l) for l in labels]
total = num('base', ' ' * 46 + 'TOTAL ')
if abs(sum(cls) - total) > 5e-9 or abs(total - e2['base']) > 1e-9:
    bad.append('breakdown: classes add to %.9f, TOTAL %.9f, E(2) %.10f' % (sum(cls), total, e2['base']))
enuc = num('base', 'THE NUCLEAR REPULSION ENERGY IS')
if abs(num('base', 'TOTAL   ELECTRONIC       0TH + 1ST ORDER ENERGY  =') -
       (num('base', 'TOTAL   (MCSCF)          0TH + 1ST ORDER ENERGY  =') - enuc)) > 2e-9:
    bad.append('0TH + 1ST is not the CI energy less the nuclear repulsion')
va = [num('twost', 'VAL/ACT ELECTRONIC BARYCENTRIC 0TH ORDER ENERGY  =', k) for k in (1, 2)]
tb = [num('twost', 'TOTAL   ELECTRONIC BARYCENTRIC 0TH ORDER ENERGY  =', k) for k in (1, 2)]
if abs((tb[0] - tb[1]) - (va[0] - va[1])) > 2e-9:
    bad.append('two states: barycentric totals differ by %.9f, VAL/ACT by %.9f' % (tb[0] - tb[1], va[0] - va[1]))
out = lines('twost')
def block(head, rows):
    at = next(i for i, l in enumerate(out) if head in l)
    vals = [l.split() for l in out[at + 1:] if l.strip()][:rows]
    return [[float(x) for x in r] for r in vals]
h2 = block('*** 2ND ORDER HAMILTONIAN BETWEEN STATES       ***', 2)
hf = block('*** DIAGONAL ELEMENTS EQUAL MRPT2 ENERGIES     ***', 2)
eci = [num('twost', 'TOTAL   (MCSCF)          0TH + 1ST ORDER ENERGY  =', k) for k in (1, 2)]
for k in range(2):
    if abs(h2[k][k] + eci[k] - hf[k][k]) > 2e-9:
        bad.append('two states: H2(%d,%d) + E(CI) is not the full diagonal' % (k + 1, k + 1))
if abs(h2[1][0] - hf[1][0]) > 2e-9:
    bad.append('two states: the coupling changed between the two matrices')
for b in bad:
    print(b)
raise SystemExit(1 if bad else 0)
PY
exit $rc
