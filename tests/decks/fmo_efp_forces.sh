#!/usr/bin/env bash
# fmo_efp_forces.sh ROOT BUILD: the forces and torques on effective fragments in an FMO2 gradient
# (tests/decks/fmo_efp_forces.py: three waters, RESDIM=0, beside two fragments of charges, dipoles
# and polarisable points, $SCF CONV=1.0E-10), each of the twelve against the central difference of
# E(2) under the rigid move (translation, or turn about the centre of mass) of that fragment,
# h = 0.005 bohr or rad (1e-6 hartree/bohr; found within 3.3e-7: the printed E(2) has 1e-9, over
# 2h); the same forces and torques on 4 processes and on 4 processes in two groups (printed F18.9,
# to the digit). The two-water FMO2 beside two built-in H2ORHF waters (octupoles, screening,
# polarisable points, repulsive potential): three QM-atom components against the five-point
# difference of E(2), h = 0.005 bohr (1e-6; found within 1.3e-7; the three-point difference is
# off by up to 1e-5 there, its h^2 term), and the near fragment's torque against the central
# difference (found within 7e-8).
# FMO3 (NBODY=3, RESDIM=0): three close waters with every trimer computed (RITRIM 0,0,0,0), where
# E(3) is the plain energy of the three waters, give the plain run's fragment forces and torques
# (1e-7; found to the printed digit); four waters, the fourth 30 bohr away and its trimers left
# out by distance (so monomers, pairs and the one trimer all carry non-zero weights): three
# components against central differences of E(3), h = 0.005 (1e-6; all twelve were found within
# 9.2e-8), and the same table on 4 processes in two groups.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoefpf
fail=0
gen="python3 $root/tests/decks/fmo_efp_forces.py"
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; }
  return 0
}
e2() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
# forces NAME: the TOTALS and TORQUE rows of the fragment gradient, fragment by fragment.
forces() { awk '/FRAGMENT GRADIENT INFORMATION/ {n = NR} {l[NR] = $0} END {for (i = n; i <= NR; i++) print l[i]}' \
             "$1.out" | grep -E '^ +(TOTALS|TORQUE) '; }

$gen grad GRADIENT >grad.inp
cp grad.inp grad_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' grad.inp >grad_groups.inp
names=()
for k in 0 1; do for kind in t r; do for a in 0 1 2; do for s in p m; do
  h=0.005; [ $s = m ] && h=-0.005
  $gen move $k $kind $a $h >"d$k$kind$a$s.inp"
  names+=("d$k$kind$a$s")
done; done; done; done
$gen pair GRADIENT >pair.inp
$gen trimer GRADIENT >trimer.inp
$gen trimer_plain GRADIENT >trimer_plain.inp
$gen four GRADIENT >four.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' four.inp >four_groups.inp
# Fragment, kind, axis of the four-water checks.
fours=("0 t 0" "0 r 2" "1 r 1")
for t in "${fours[@]}"; do
  set -- $t
  $gen four ENERGY move $1 $2 $3 0.005 >"f$1$2$3p.inp"
  $gen four ENERGY move $1 $2 $3 -0.005 >"f$1$2$3m.inp"
  names+=("f$1$2$3p" "f$1$2$3m")
done
# FMO atom, axis: an H of the first water along its bond, the second water's O and H.
atoms=("1 0" "3 1" "5 2")
for t in "${atoms[@]}"; do
  set -- $t
  for s in 2 1 -1 -2; do
    $gen pair ENERGY atom $1 $2 $(python3 -c "print(0.005 * $s)") >"q$1$2_$s.inp"
    names+=("q$1$2_$s")
  done
done
for a in 0 1 2; do
  $gen pair ENERGY move 0 r $a 0.005 >"pr${a}p.inp"
  $gen pair ENERGY move 0 r $a -0.005 >"pr${a}m.inp"
  names+=("pr${a}p" "pr${a}m")
done
run grad 1
deck_bg run pair 1; deck_bg run trimer 1; deck_bg run trimer_plain 1; deck_bg run four 1
deck_wait
deck_bg run grad_np4 4; deck_bg run grad_groups 4
n=0
for d in "${names[@]}"; do
  deck_bg run "$d" 1; n=$((n + 1))
  [ $((n % 4)) -eq 0 ] && deck_wait
done
deck_wait
run four_groups 4

forces grad >grad.f
[ "$(wc -l <grad.f)" -eq 4 ] || { echo "FAIL: grad prints no fragment gradient"; fail=1; }
for n in grad_np4 grad_groups; do
  forces $n | cmp -s - grad.f || { echo "FAIL: $n: fragment forces differ from 1 process"; forces $n; fail=1; }
done
# Row 1 + 2k: fragment k's force, row 2 + 2k its torque.
for k in 0 1; do
  for kind in t r; do
    row=$((1 + 2 * k)); [ $kind = r ] && row=$((2 + 2 * k))
    for a in 0 1 2; do
      want=$(sed -n "${row}p" grad.f | awk -v c=$((a + 2)) '{print $c}')
      python3 - "$(e2 d$k$kind${a}p)" "$(e2 d$k$kind${a}m)" "$want" "fragment $((k + 1)) $kind axis $a" <<'PY' || fail=1
import sys
try:
    ep, em, g = map(float, sys.argv[1:4])
except ValueError:
    print("FAIL: %s: a value is missing (%s)" % (sys.argv[4], sys.argv[1:4])); sys.exit(1)
fd = (ep - em) / 0.01
if abs(fd - g) > 1e-6:
    print("FAIL: %s: analytic %.9f, central difference %.9f" % (sys.argv[4], g, fd)); sys.exit(1)
PY
    done
  done
done
# G(2) rows of the pair: ATOM# FRG# Z E'X E'Y E'Z.
g2() { awk '/no BSSE: G\(2\)/ {n = NR} {l[NR] = $0} END {for (i = n + 3; i <= n + 8; i++) print l[i]}' pair.out; }
for t in "${atoms[@]}"; do
  set -- $t
  want=$(g2 | awk -v r=$(($1 + 1)) -v c=$(($2 + 4)) 'NR == r {print $c}')
  python3 - "$(e2 q$1$2_2)" "$(e2 q$1$2_1)" "$(e2 q$1$2_-1)" "$(e2 q$1$2_-2)" "$want" "pair atom $1 axis $2" <<'PY' || fail=1
import sys
try:
    e2p, e1p, e1m, e2m, g = map(float, sys.argv[1:6])
except ValueError:
    print("FAIL: %s: a value is missing (%s)" % (sys.argv[6], sys.argv[1:6])); sys.exit(1)
fd = (-e2p + 8 * e1p - 8 * e1m + e2m) / (12 * 0.005)
if abs(fd - g) > 1e-6:
    print("FAIL: %s: analytic %.9f, five-point difference %.9f" % (sys.argv[6], g, fd)); sys.exit(1)
PY
done
forces pair >pair.f
for a in 0 1 2; do
  want=$(sed -n 2p pair.f | awk -v c=$((a + 2)) '{print $c}')
  python3 - "$(e2 pr${a}p)" "$(e2 pr${a}m)" "$want" "pair fragment 1 torque axis $a" <<'PY' || fail=1
import sys
try:
    ep, em, g = map(float, sys.argv[1:4])
except ValueError:
    print("FAIL: %s: a value is missing (%s)" % (sys.argv[4], sys.argv[1:4])); sys.exit(1)
fd = (ep - em) / 0.01
if abs(fd - g) > 1e-6:
    print("FAIL: %s: analytic %.9f, central difference %.9f" % (sys.argv[4], g, fd)); sys.exit(1)
PY
done
# FMO3: the trimer identity, then the four waters.
e3() { awk 'index($0, "Euncorr(3)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
forces trimer >trimer.f
forces trimer_plain >trimer_plain.f
[ "$(wc -l <trimer.f)" -eq 4 ] || { echo "FAIL: trimer prints no fragment gradient"; fail=1; }
paste trimer.f trimer_plain.f | python3 -c '
import sys
bad = 0
for l in sys.stdin:
    w = l.split()
    d = max(abs(float(w[i]) - float(w[i + 4])) for i in (1, 2, 3))
    if d > 1e-7:
        print("FAIL: FMO3 of three waters against the plain run: %s" % l.strip()); bad = 1
sys.exit(bad)' || fail=1
forces four >four.f
[ "$(wc -l <four.f)" -eq 4 ] || { echo "FAIL: four prints no fragment gradient"; fail=1; }
forces four_groups | cmp -s - four.f || { echo "FAIL: four_groups: fragment forces differ from 1 process"; fail=1; }
for t in "${fours[@]}"; do
  set -- $t
  row=$((1 + 2 * $1)); [ $2 = r ] && row=$((2 + 2 * $1))
  want=$(sed -n "${row}p" four.f | awk -v c=$(($3 + 2)) '{print $c}')
  python3 - "$(e3 f$1$2$3p)" "$(e3 f$1$2$3m)" "$want" "four waters, fragment $(($1 + 1)) $2 axis $3" <<'PY' || fail=1
import sys
try:
    ep, em, g = map(float, sys.argv[1:4])
except ValueError:
    print("FAIL: %s: a value is missing (%s)" % (sys.argv[4], sys.argv[1:4])); sys.exit(1)
fd = (ep - em) / 0.01
if abs(fd - g) > 1e-6:
    print("FAIL: %s: analytic %.9f, central difference %.9f" % (sys.argv[4], g, fd)); sys.exit(1)
PY
done
exit $fail
