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
# A gradient restart from the pairs (IREST=1028, on the scratch files and punched groups of the
# gradient run with IREST=1024) stops with its reason: the restart file holds no forces on the
# fragments, and the forces printed without the monomers done before were wrong.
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

# The decks: "FILE ARGS" lines for the generator, which writes them all in one start.
: >decks.list
names=()
echo "grad.inp grad GRADIENT" >>decks.list
for k in 0 1; do for kind in t r; do for a in 0 1 2; do for s in p m; do
  h=0.005; [ $s = m ] && h=-0.005
  echo "d$k$kind$a$s.inp move $k $kind $a $h" >>decks.list
  names+=("d$k$kind$a$s")
done; done; done; done
for w in pair trimer trimer_plain four; do echo "$w.inp $w GRADIENT" >>decks.list; done
# Fragment, kind, axis of the four-water checks.
fours=("0 t 0" "0 r 2" "1 r 1")
for t in "${fours[@]}"; do
  set -- $t
  echo "f$1$2$3p.inp four ENERGY move $1 $2 $3 0.005" >>decks.list
  echo "f$1$2$3m.inp four ENERGY move $1 $2 $3 -0.005" >>decks.list
  names+=("f$1$2$3p" "f$1$2$3m")
done
# FMO atom, axis: an H of the first water along its bond, the second water's O and H.
atoms=("1 0" "3 1" "5 2")
for t in "${atoms[@]}"; do
  set -- $t
  for s in 2 1 -1 -2; do
    case $s in 2) h=0.01 ;; 1) h=0.005 ;; -1) h=-0.005 ;; -2) h=-0.01 ;; esac
    echo "q$1$2_$s.inp pair ENERGY atom $1 $2 $h" >>decks.list
    names+=("q$1$2_$s")
  done
done
for a in 0 1 2; do
  echo "pr${a}p.inp pair ENERGY move 0 r $a 0.005" >>decks.list
  echo "pr${a}m.inp pair ENERGY move 0 r $a -0.005" >>decks.list
  names+=("pr${a}p" "pr${a}m")
done
$gen batch <decks.list || { echo "FAIL: the decks were not made"; fail=1; }
cp grad.inp grad_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' grad.inp >grad_groups.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' four.inp >four_groups.inp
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

# central WHAT E(+h) E(-h) G and five WHAT E(+2h) E(+h) E(-h) E(-2h) G: a difference check kept in
# checks.list, all of them made at the end in one interpreter start.
: >checks.list
central() { printf 'c|%s|%s|%s|%s\n' "$@" >>checks.list; }
five() { printf 'f|%s|%s|%s|%s|%s|%s\n' "$@" >>checks.list; }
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
      central "fragment $((k + 1)) $kind axis $a" "$(e2 d$k$kind${a}p)" "$(e2 d$k$kind${a}m)" "$want"
    done
  done
done
# G(2) rows of the pair: ATOM# FRG# Z E'X E'Y E'Z.
g2() { awk '/no BSSE: G\(2\)/ {n = NR} {l[NR] = $0} END {for (i = n + 3; i <= n + 8; i++) print l[i]}' pair.out; }
for t in "${atoms[@]}"; do
  set -- $t
  want=$(g2 | awk -v r=$(($1 + 1)) -v c=$(($2 + 4)) 'NR == r {print $c}')
  five "pair atom $1 axis $2" "$(e2 q$1$2_2)" "$(e2 q$1$2_1)" "$(e2 q$1$2_-1)" "$(e2 q$1$2_-2)" "$want"
done
forces pair >pair.f
for a in 0 1 2; do
  want=$(sed -n 2p pair.f | awk -v c=$((a + 2)) '{print $c}')
  central "pair fragment 1 torque axis $a" "$(e2 pr${a}p)" "$(e2 pr${a}m)" "$want"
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
  central "four waters, fragment $(($1 + 1)) $2 axis $3" "$(e3 f$1$2$3p)" "$(e3 f$1$2$3m)" "$want"
done
# The difference checks: central ones over 2h = 0.01, five-point ones with h = 0.005 (1e-6 each).
python3 - checks.list <<'PY' || fail=1
import sys
bad = 0
for line in open(sys.argv[1]):
    kind, what, *v = line.rstrip("\n").split("|")
    try:
        x = list(map(float, v))
    except ValueError:
        print("FAIL: %s: a value is missing (%s)" % (what, v)); bad = 1; continue
    if kind == "c":
        fd = (x[0] - x[1]) / 0.01
        if abs(fd - x[2]) > 1e-6:
            print("FAIL: %s: analytic %.9f, central difference %.9f" % (what, x[2], fd)); bad = 1
    else:
        fd = (-x[0] + 8 * x[1] - 8 * x[2] + x[3]) / (12 * 0.005)
        if abs(fd - x[4]) > 1e-6:
            print("FAIL: %s: analytic %.9f, five-point difference %.9f" % (what, x[4], fd)); bad = 1
sys.exit(bad)
PY
# The gradient restart: its groups, the orbital groups between their lines left out.
mkdir -p keep
sed 's/^ \$SCF/ $FMOPRP IREST=1024 $END\n $SCF/' grad.inp >grad_keep.inp
KORVID_SCRATCH=$PWD/keep run grad_keep 1
for f in keep/grad_keep.F*; do cp "$f" "keep/grad_rst.${f#keep/grad_keep.}"; done
{ sed 's/IREST=1024/IREST=1028/' grad_keep.inp
  awk '/^ \$VEC/ {v = 1; next} v && /^ \$END/ {v = 0; next} v {next}
       /^ \$FMOEN[MD]/ {g = 1; print; next} g && /^ \$END/ {print " $END"; g = 0; next}
       g && /^ +[0-9]+ +[0-9]+ / {print}' grad_keep.dat; } >grad_rst.inp
KORVID_SCRATCH=$PWD/keep "$root/korvid-run" grad_rst.inp 1 >grad_rst.out 2>&1 &&
  { echo "FAIL: the gradient restart beside effective fragments ended with status 0"; fail=1; }
grep -qF "AN FMO GRADIENT RESTART (IREST WITH 1024) BESIDE EFFECTIVE FRAGMENTS IS NOT PART OF KORVID:" grad_rst.out ||
  { echo "FAIL: the gradient restart beside effective fragments does not stop with its reason"; tail -5 grad_rst.out; fail=1; }
grep -q "FRAGMENT GRADIENT INFORMATION" grad_rst.out && { echo "FAIL: grad_rst prints fragment forces"; fail=1; }
exit $fail
