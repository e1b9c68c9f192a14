#!/usr/bin/env bash
# rocc_compare.sh ROOT BUILD CHECKER: the same open-shell CCSD energy from different inputs.
# rocc_oh_631g (extrapolation every 6 iterations) is the reference of rocc_oh_631g_kmicro0 (none)
# and rocc_oh_631g_kmicro9 (every 9); rocc_ch2_631g (C1) of rocc_ch2_631g_c2v (C2v input); and the
# closed-shell CCSD of cc_water_ccsd (RHF) of rocc_water_singlet (the same deck as ROHF, MULT=1),
# the largest left amplitude and the four CR-CC(2,3) totals of crccl_water_631g (RHF,
# CCTYP=CR-CCL) of rocc_water_631g_crccl, and the four totals of rocc_oh_631g_crccl (in-memory
# code) of rocc_oh_631g_crccl_disk (disk code), rocc_oh_631g_crccl_io (low-memory code) and
# rocc_oh_631g_crccl_lmicro0 (left equations without extrapolation), and those of rocc_ohtz_crccl
# (in memory) of rocc_ohtz_crccl_pool (the disk code, chosen by the free memory).
# Each pair agrees to 1e-9 (one unit of the tenth printed decimal allowed for the rounding of the
# two prints); each deck's own expect file holds it to psi4 as well.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch rocccmp
failed=0
for deck in rocc_oh_631g rocc_oh_631g_kmicro0 rocc_oh_631g_kmicro9 rocc_ch2_631g rocc_ch2_631g_c2v cc_water_ccsd \
            rocc_water_singlet crccl_water_631g rocc_water_631g_crccl rocc_oh_631g_crccl rocc_oh_631g_crccl_disk \
            rocc_oh_631g_crccl_io rocc_oh_631g_crccl_lmicro0 rocc_ohtz_crccl rocc_ohtz_crccl_pool; do
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1
  status=$?
  if ! "$checker" "$decks/$deck.expect" "$deck.out" "$deck.dat" "$status"; then
    echo "---- $deck ----"; cat "$deck.out"; failed=1
  fi
done
[ $failed -ne 0 ] && exit 1
# The number after a label on its first line.
num() { awk -v l="$2" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); print f[1]; exit}' "$1"; }
same() {  # same FILE1 LABEL1 FILE2 LABEL2 TOL
  local a b
  a=$(num "$1" "$2"); b=$(num "$3" "$4")
  if [ -z "$a" ] || [ -z "$b" ] || ! awk -v a="$a" -v b="$b" -v t="$5" 'BEGIN {d = a - b; if (d < 0) d = -d; exit !(d <= t)}'; then
    echo "$3: [$4] $b differs from $a of $1 by more than $5"; failed=1
  fi
}
for d in rocc_oh_631g_kmicro0 rocc_oh_631g_kmicro9; do
  same rocc_oh_631g.out "CCSD ENERGY:" $d.out "CCSD ENERGY:" 1.01e-9
  same rocc_oh_631g.out "CORR. E=" $d.out "CORR. E=" 1.01e-9
done
same rocc_ch2_631g.out "REFERENCE ENERGY:" rocc_ch2_631g_c2v.out "REFERENCE ENERGY:" 1.01e-10
same rocc_ch2_631g.out "CCSD ENERGY:" rocc_ch2_631g_c2v.out "CCSD ENERGY:" 1.01e-9
same cc_water_ccsd.out "REFERENCE ENERGY:" rocc_water_singlet.out "REFERENCE ENERGY:" 1.01e-9
same cc_water_ccsd.out "CCSD    ENERGY:" rocc_water_singlet.out "CCSD ENERGY:" 1.01e-9
# The left amplitude of the pair of highest occupied orbitals into the lowest virtual one (the
# open-shell program counts the frozen core in the orbital numbers).
lam() { awk -v p="$2" 'index($0, " LA2=") == 1 && index($0, p) {print $2; exit}' "$1"; }
a=$(lam crccl_water_631g.out "FOR I,J -> A,B =    4    4    8    8")
b=$(lam rocc_water_631g_crccl.out "FOR IA,JB -> AA, BB =   5   5   9   9")
if [ -z "$a" ] || [ -z "$b" ] || ! awk -v a="$a" -v b="$b" 'BEGIN {d = a - b; if (d < 0) d = -d; exit !(d <= 1.01e-9)}'; then
  echo "left amplitude: open shell [$b], closed shell [$a]"; failed=1
fi
for x in A B C D; do
  same crccl_water_631g.out "GROUND STATE CR-CC(2,3),$x CORRECTION" rocc_water_631g_crccl.out \
       "GROUND STATE CR-CC(2,3),$x CORRECTION" 1e-12
  a=$(awk -v l="CR-CC(2,3),$x CORRECTION" 'index($0, l) {print $NF; exit}' crccl_water_631g.out)
  b=$(awk -v l="CR-CC(2,3),$x CORRECTION" 'index($0, l) {print $NF; exit}' rocc_water_631g_crccl.out)
  if [ -z "$a" ] || [ -z "$b" ] || ! awk -v a="$a" -v b="$b" 'BEGIN {d = a - b; if (d < 0) d = -d; exit !(d <= 1.01e-9)}'; then
    echo "CR-CC(2,3),$x total: open shell [$b], closed shell [$a]"; failed=1
  fi
done
total() { awk -v l="CR-CC(2,3),$2 CORRECTION" 'index($0, l) {print $NF; exit}' "$1"; }
for pair in rocc_oh_631g_crccl:rocc_oh_631g_crccl_disk rocc_oh_631g_crccl:rocc_oh_631g_crccl_io \
            rocc_oh_631g_crccl:rocc_oh_631g_crccl_lmicro0 rocc_ohtz_crccl:rocc_ohtz_crccl_pool; do
  r=${pair%%:*} d=${pair#*:}
  for x in A B C D; do
    a=$(total $r.out $x) b=$(total $d.out $x)
    if [ -z "$a" ] || [ -z "$b" ] || ! awk -v a="$a" -v b="$b" 'BEGIN {d = a - b; if (d < 0) d = -d; exit !(d <= 1.01e-9)}'; then
      echo "$d: CR-CC(2,3),$x total [$b] differs from [$a] of $r"; failed=1
    fi
  done
done
# The iterations without extrapolation take more steps than those with it.
n0=$(grep -c ' ITERATION:' rocc_oh_631g_kmicro0.out) n6=$(grep -c ' ITERATION:' rocc_oh_631g.out)
[ "$n0" -gt "$n6" ] || { echo "no extrapolation took $n0 iterations, extrapolation $n6"; failed=1; }
exit $failed
