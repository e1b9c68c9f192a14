#!/usr/bin/env bash
# fmo_efp_layers.sh ROOT BUILD: FMO gradients of two layers beside effective fragments
# (tests/decks/fmo_efp_layers.py: RHF, bohr, two charge-dipole fragments with polarisable points,
# RESDIM=0, $SCF CONV=1.0E-10), against korvid's own runs (no packaged program runs FMO with
# fragment potentials). A fragment of layer 2 enters with its layer-2 monomer; every pair computed
# in layer 1 takes off the layer-1 monomers of its two fragments, and each trimer the monomers and
# pairs of its own layer, on the fragments as on the atoms:
# - water 1 in layer 2 with layer 1's method and basis: the fragment forces and torques, and the
#   atoms' G(2), are those of the one-layer run (1e-8; found 0 and 1e-9); the same for FMO1 (G(1));
#   every water in a 6-31G layer 2 over STO-3G: those of the one-layer 6-31G run (1e-8; found 0);
#   FMO3, waters 2 and 3 in layer 2 (the trimer is layer 1's, its pair 3-2 computed there for it
#   only): those of the one-layer FMO3 run (1e-8; found 0);
# - the FMO3-RHF/FMO2-MP2 mode (IXESP=64, waters 2 and 3 in an MP2 layer 2): the order-3 forces,
#   torques and G(3) are the two-layer FMO2 run's plus the three-body terms (order 3 less order 2)
#   of the one-layer FMO3-RHF run (1e-8; found 1e-9): the trimer's pair 3-2 and monomers 2 and 3
#   enter with their layer-1 (RHF) values, not the MP2 ones;
# - the far water (30 bohr from the pair) in a 6-31G layer 2 over STO-3G, the second fragment
#   4.8 bohr from it: the twelve forces and torque components against central differences of E(2)
#   under rigid moves of the fragments (h = 0.005 bohr or rad), 1e-6 as the one-layer FMO2 check
#   of fmo_efp_forces.sh (found within 4.7e-7). The layout keeps out the monomers' orbital response
#   the FMO2 gradient leaves out: what a layer's change of method adds to that response is the
#   potential of the layer-2 water's density change at the layer-1 waters, times their response
#   to the fragment, both small 30 bohr away (the same fragments beside water 1 in a 6-31G layer 2
#   are off by up to 1.6e-4), while the layer-2 water's force on the near fragment changes by
#   1.2e-3 between its two bases, so taking its layer-2 monomer where the layer-1 pairs took off
#   the layer-1 one puts the forces 7e-3 off;
# - 4 processes, alone and in two groups, give the one-process forces and torques (1e-8) of the
#   far layout, of FMO3 and of the IXESP=64 mode;
# - RUNTYP=OPTIMIZE of two waters beside a moving H2ORHF water (tests/decks/fmo_efp_search.py
#   fmo2, NSTEP=4) with water 1 in layer 2 (layer 1's method and basis): the five points' E(2) are
#   those of the one-layer search (1e-8; found 1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmoefplay
fail=0
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; }
  return 0
}
# forces NAME: the TOTALS and TORQUE rows of the run's fragment gradient (the last table printed).
forces() {
  awk '/FRAGMENT GRADIENT INFORMATION/ {n = NR} {l[NR] = $0} END {for (i = n; i <= NR; i++) print l[i]}' "$1.out" |
    awk '/^ +(TOTALS|TORQUE) / {print $2, $3, $4}'
}
rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
e2() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }

: >decks.list
for k in one same one1 same1 one631 all2 far one3 same3 one2 two2 x64; do echo "$k.inp $k GRADIENT" >>decks.list; done
names=()
for k in 0 1; do for kind in t r; do for a in 0 1 2; do for s in p m; do
  h=0.005; [ $s = m ] && h=-0.005
  echo "d$k$kind$a$s.inp far ENERGY move $k $kind $a $h" >>decks.list
  names+=("d$k$kind$a$s")
done; done; done; done
python3 "$root/tests/decks/fmo_efp_layers.py" <decks.list || { echo "FAIL: the decks were not made"; fail=1; }
for k in far same3 x64; do
  cp $k.inp ${k}_np4.inp
  sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' $k.inp >${k}_groups.inp
done
python3 "$root/tests/decks/fmo_efp_search.py" fmo2 OPTIMIZE 4 >opt_one.inp
sed -e 's/^ \$FMO NFRAG=2 RESDIM=0 /&NLAYER=2 LAYER(1)=2,1 /' -e 's/^O 8$/O 8\nH-2 1\nO-2 8/' opt_one.inp >opt_two.inp
grep -q "LAYER(1)=2,1" opt_two.inp || { echo "FAIL: opt_two has no layers"; fail=1; }

n=0
for d in one same one1 same1 one631 all2 far one3 same3 one2 two2 x64 opt_one opt_two "${names[@]}"; do
  deck_bg run "$d" 1; n=$((n + 1))
  [ $((n % 4)) -eq 0 ] && deck_wait
done
deck_wait
for k in far same3 x64; do run ${k}_np4 4; run ${k}_groups 4; done

for d in one same one1 same1 one631 all2 far one3 same3 one2 two2 x64; do
  forces $d >$d.f
  [ "$(wc -l <$d.f)" -eq 4 ] || { echo "FAIL: $d prints no fragment gradient"; fail=1; }
done
for c in "same one 2" "same1 one1 1" "all2 one631 2" "same3 one3 3"; do
  set -- $c
  compare "$1: fragment forces and torques against $2" 1e-8 $1.f $2.f
  rows $1 $3 >$1.g; rows $2 $3 >$2.g
  compare "$1: G($3) against $2" 1e-8 $1.g $2.g
done
# IXESP=64: order 3 = the two-layer FMO2 run's order 2 + the one-layer FMO3 run's order 3 - order 2.
sum3() { paste -d' ' "$@" | awk 'NF {printf "%.9f %.9f %.9f\n", $1 + $4 - $7, $2 + $5 - $8, $3 + $6 - $9}'; }
sum3 two2.f one3.f one2.f >x64_ref.f
compare "IXESP=64: fragment forces and torques against FMO2 (two layers) plus the FMO3-RHF three-body terms" \
  1e-8 x64.f x64_ref.f
rows x64 3 >x64.g; rows two2 2 >two2.g; rows one3 3 >one3.g; rows one2 2 >one2.g
sum3 two2.g one3.g one2.g >x64_ref.g
compare "IXESP=64: G(3) against FMO2 (two layers) plus the FMO3-RHF three-body terms" 1e-8 x64.g x64_ref.g
for k in far same3 x64; do
  for v in np4 groups; do
    forces ${k}_$v >${k}_$v.f
    compare "$k on 4 processes ($v): fragment forces and torques" 1e-8 ${k}_$v.f $k.f
  done
done
# The far layout: row 1 + 2k is fragment k's force, row 2 + 2k its torque.
: >checks.list
for k in 0 1; do for kind in t r; do for a in 0 1 2; do
  row=$((1 + 2 * k)); [ $kind = r ] && row=$((2 + 2 * k))
  want=$(sed -n "${row}p" far.f | awk -v c=$((a + 1)) '{print $c}')
  echo "fragment $((k + 1)) $kind axis $a|$(e2 d$k$kind${a}p)|$(e2 d$k$kind${a}m)|$want" >>checks.list
done; done; done
if ! awk -F'|' -v num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$' '
    { if ($2 !~ num || $3 !~ num || $4 !~ num) { print "FAIL: far, " $1 ": a value is missing"; bad = 1; next }
      fd = ($2 - $3) / 0.01; d = $4 - fd; if (d < 0) d = -d
      if (d > 1e-6) { printf "FAIL: far, %s: analytic %.9f, central difference %.9f\n", $1, $4, fd; bad = 1 } }
    END { exit bad || NR != 12 }' checks.list
then fail=1; fi
# The searches.
for d in opt_one opt_two; do awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' $d.out >$d.e; done
[ "$(wc -l <opt_two.e)" -eq 5 ] || { echo "FAIL: the two-layer search has $(wc -l <opt_two.e) points, 5 wanted"; fail=1; }
compare "two layers: the search's points against the one-layer search" 1e-8 opt_two.e opt_one.e
exit $fail
