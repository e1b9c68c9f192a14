#!/usr/bin/env bash
# fmo_basis_layers.sh ROOT BUILD: FMO2-RHF of three hydrogen molecules (bohr, RESDIM=0,
# $SCF CONV=1.0E-09) in two layers of different bases, layer 1 STO-3G and layer 2 6-31G, against
# korvid's own one-layer runs of each basis. Checked:
# - every fragment in layer 2: the one-layer 6-31G totals E(1), E(2) (1e-9);
# - fragments 1 and 2 in layer 2, fragment 3 in layer 1 only: layer 2 converges (its monomers see
#   fragment 3's STO-3G density in the STO-3G basis); layer 1's monomer energies and the mixed
#   pairs (3,1), (3,2), computed in layer 1, are those of the one-layer STO-3G run (1e-9); the pair
#   (2,1) is marked as one of layer 2; the totals are the one-layer STO-3G totals plus the layer-2
#   corrections: E(1) + sum over i = 1, 2 of EI(L2) - EI(L1), and for E(2) also the pair (2,1)'s
#   E21-E1-E2 + dD21*V21 of layer 2 less that of the STO-3G run (1e-8 for E(1), 2e-8 for E(2):
#   sums of numbers printed to 1e-9 and 1e-8);
#   the layer-2 monomer energies differ from those of the all-6-31G run (fragment 3 is STO-3G);
# - the same identities with RESPAP(1)=0.1, every outside fragment's field from its gross
#   populations (fragment 3's over its STO-3G functions), against the one-layer STO-3G run with it;
# - the first run on 4 processes in two groups prints the same monomer, pair and total energies (1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmobasl
fail=0

fmo() {  # fmo NAME FMOKEYS BASIS1 [BASIS2]: the basis lines of the library atoms of layers 1 and 2
  {
    cat <<EOD
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END
 \$SCF CONV=1.0E-09 \$END
 \$FMO    NFRAG=3 NBODY=2 INDAT(1)=1,1,2,2,3,3 RESDIM=0
   $2 \$END
 \$FMOXYZ
H 1 0.0 0.0 0.0
H 1 1.4 0.0 0.0
H 1 0.2 0.0 5.5
H 1 0.2 1.4 5.5
H 1 3.5 0.5 2.5
H 1 3.5 0.5 3.9
 \$END
 \$DATA
$1
C1
H 1
 $3

EOD
    [ -n "${4:-}" ] && printf 'H-2 1\n %s\n\n' "$4"
    echo " \$END"
  } >"$1.inp"
}
fmo one "" "STO 3"
fmo one631 "" "N31 6"
fmo mixed "NLAYER=2 LAYER(1)=2,2,1" "STO 3" "N31 6"
fmo all2 "NLAYER=2 LAYER(1)=2,2,2" "STO 3" "N31 6"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' mixed.inp >mixed_groups.inp
for n in one mixed; do sed 's/RESDIM=0/RESDIM=0 RESPAP(1)=0.1/' $n.inp >${n}_ap.inp; done
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
}
deck_bg run one 1; deck_bg run one631 1; deck_bg run mixed 1; deck_bg run all2 1; deck_wait
deck_bg run mixed_groups 4; deck_bg run one_ap 1; deck_bg run mixed_ap 1; deck_wait
for n in mixed all2 mixed_groups mixed_ap; do
  grep -q "Monomer SCF for layer 2 converged" $n.out || { echo "FAIL: layer 2 of the $n run did not converge"; fail=1; }
done

python3 - <<'PY' || fail=1
import re, sys

def read(name):
    t = open(name + ".out").read()
    mon = {(int(i), int(l)): float(e) for i, l, e in
           re.findall(r"^ +(\d+)\(frg\d+,L(\d)\) +(-?\d+\.\d+)", t, re.M)}
    # I J DL Z R Q(I->J) E EIJ-EI-EJ dDIJ*VIJ: the layer mark, E and the embedding term.
    pair = {(int(i), int(j)): (d, float(e), float(v)) for i, j, d, e, v in
            re.findall(r"^ +(\d+) +(\d+) (\w\d) +-?\d+ +-?[\d.]+ +-?[\d.]+ +(-?\d+\.\d+) +-?[\d.]+ +(-?[\d.]+)",
                       t, re.M)}
    tot = {int(n): float(e) for n, e in re.findall(r"Euncorr\((\d)\)= +(-?\d+\.\d+)", t)}
    if not (mon and pair and 1 in tot and 2 in tot):
        print(f"FAIL: {name} prints no monomer, pair or total energies")
        sys.exit(1)
    return mon, pair, tot

bad = 0
def same(what, a, b, tol):
    global bad
    if abs(a - b) > tol:
        print(f"FAIL: {what}: {a:.10f} against {b:.10f}")
        bad = 1

one, one631, mixed, all2, groups = (read(n) for n in ("one", "one631", "mixed", "all2", "mixed_groups"))
for n in (1, 2):
    same(f"all-layer-2 E({n}) against the one-layer 6-31G run", all2[2][n], one631[2][n], 1e-9)

def layers(label, mixed, one):
    global bad
    mon, pair, tot = mixed
    omon, opair, otot = one
    for i in (1, 2, 3):
        same(f"{label}: layer-1 energy of monomer {i}", mon[(i, 1)], omon[(i, 1)], 1e-9)
    if (3, 2) in mon:
        print(f"FAIL: {label}: fragment 3 has a layer-2 energy")
        bad = 1
    for p in ((3, 1), (3, 2)):
        if pair[p][0] != "N1":
            print(f"FAIL: {label}: pair {p} is marked {pair[p][0]}, not layer 1")
            bad = 1
        same(f"{label}: layer-1 pair {p}", pair[p][1], opair[p][1], 1e-9)
    if pair[(2, 1)][0] != "N2":
        print(f"FAIL: {label}: pair (2,1) is marked {pair[(2, 1)][0]}, not layer 2")
        bad = 1
    dmon = sum(mon[(i, 2)] - mon[(i, 1)] for i in (1, 2))
    # A pair adds EIJ-EI-EJ and the change of its density in the embedding potential.
    dpair = (pair[(2, 1)][1] - mon[(1, 2)] - mon[(2, 2)] + pair[(2, 1)][2]) - \
            (opair[(2, 1)][1] - omon[(1, 1)] - omon[(2, 1)] + opair[(2, 1)][2])
    same(f"{label}: two-layer E(1) against the STO-3G E(1) plus the layer-2 monomer corrections", tot[1], otot[1] + dmon, 1e-8)
    same(f"{label}: two-layer E(2) against the STO-3G E(2) plus the layer-2 corrections", tot[2], otot[2] + dmon + dpair, 2e-8)

mon, pair, tot = mixed
layers("mixed", mixed, one)
# Far fragments by their populations: those of fragment 3 are of STO-3G functions.
mixed_ap = read("mixed_ap")
layers("mixed_ap", mixed_ap, read("one_ap"))
if abs(mixed_ap[0][(1, 2)] - mon[(1, 2)]) < 1e-6:
    print("FAIL: RESPAP(1)=0.1 leaves layer-2 monomer 1 as it is: the populations are not used")
    bad = 1
for i in (1, 2):
    if abs(mon[(i, 2)] - all2[0][(i, 2)]) < 1e-6:
        print(f"FAIL: layer-2 monomer {i} does not see fragment 3 in STO-3G")
        bad = 1

gmon, gpair, gtot = groups
if set(gmon) != set(mon) or set(gpair) != set(pair):
    print("FAIL: the run in groups prints other monomers or pairs")
    bad = 1
for k in mon:
    same(f"groups: monomer {k}", gmon.get(k, 0.0), mon[k], 1e-9)
for k in pair:
    same(f"groups: pair {k}", gpair.get(k, ("", 0.0, 0.0))[1], pair[k][1], 1e-9)
for n in (1, 2):
    same(f"groups: E({n})", gtot[n], tot[n], 1e-9)
sys.exit(bad)
PY
[ $fail -eq 0 ] && echo "fmo_basis_layers: all checks passed"
exit $fail
