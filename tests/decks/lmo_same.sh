#!/usr/bin/env bash
# lmo_same.sh ROOT BUILD CHECKER DECK NPROC [set]: runs DECK.inp twice on one process and once on NPROC
# processes, each run checked against DECK.expect. The two one-process runs must print the same
# localisation and punch the same localized orbitals, byte for byte (the sweep order comes from a
# generator seeded the same way every run). The run on NPROC processes must reach the same final
# sums and the same localized orbitals in the same order: its SCF may hand over canonical orbitals
# of other signs and last digits, so orbital i of each spin is compared with orbital i of the other
# run up to its sign (coefficients within 2e-8). With "set" the orbitals are matched as a set
# instead: a degenerate set of canonical orbitals (methane's t2) comes out of the SCF rotated
# otherwise on another process count, and the sweeps start from there.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=$5 match=${6:-order}
. "$root/tests/decks/lib/deck.sh"
deck_scratch lmosame
name=$(basename "$deck")
for run in a b c; do
  mkdir "$work/$run"
  cd "$work/$run" || exit 2
  np=1
  [ $run = c ] && np=$nproc
  "$root/korvid-run" "$deck.inp" "$np" >output.txt 2>stderr.txt
  status=$?
  expect=$deck.expect
  [ $np -gt 1 ] && [ -e "$deck.np$np.expect" ] && expect=$deck.np$np.expect
  "$checker" "$expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
  # the localized group of the punch; the localisation as printed, without its timing lines
  awk '/LOCALIZED ORBITALS$/ {on = 1} on' "$name.dat" >lmo.txt
  awk '/ORBITAL LOCALIZATION$|LOCALIZED BY THE POPULATION METHOD$/ {on = 1} on && !/TIME/ {print} /END OF ORBITAL LOCALIZATION/ {on = 0}' \
    output.txt >local.txt
  grep 'FINAL LOCALIZATION SUM' output.txt >sums.txt
done
cd "$work" || exit 2
[ -s a/lmo.txt ] || { echo "no localized orbitals punched"; exit 1; }
cmp -s a/lmo.txt b/lmo.txt || { echo "two runs punched different localized orbitals"; diff a/lmo.txt b/lmo.txt | head; exit 1; }
cmp -s a/local.txt b/local.txt || { echo "two runs printed different localisations"; diff a/local.txt b/local.txt | head; exit 1; }
cmp -s a/sums.txt c/sums.txt || { echo "the final sums differ on $nproc processes"; diff a/sums.txt c/sums.txt; exit 1; }
# Orbitals of each spin as sets: a new spin starts where the orbital numbers start again.
awk -v tol=2e-8 -v mode="$match" '
  FNR == 1 {f++; prev = 0; set = 0}
  /^ \$VEC|^ \$END|LOCALIZED ORBITALS$/ {next}
  {k = substr($0, 1, 2) + 0; if (k != prev && k < prev) set++; if (k != prev) {n[f, set]++; len[f, set, k] = 0}; prev = k
   for (p = 6; p + 14 <= length($0); p += 15) v[f, set, k, ++len[f, set, k]] = substr($0, p, 15) + 0
   sets[f] = set}
  END {
    if (sets[1] != sets[2]) {print "different numbers of orbital sets"; exit 1}
    for (s = 0; s <= sets[1]; s++) {
      if (n[1, s] != n[2, s]) {print "set " s ": " n[1, s] " and " n[2, s] " orbitals"; exit 1}
      for (i = 1; i <= n[1, s]; i++) {
        found = 0
        for (j = (mode == "set" ? 1 : i); j <= (mode == "set" ? n[2, s] : i) && !found; j++) {
          if (used[s, j] || len[1, s, i] != len[2, s, j]) continue
          for (sg = -1; sg <= 1 && !found; sg += 2) {
            ok = 1
            for (c = 1; c <= len[1, s, i] && ok; c++) {d = v[1, s, i, c] - sg * v[2, s, j, c]; if (d > tol || d < -tol) ok = 0}
            if (ok) {found = 1; used[s, j] = 1}
          }
        }
        if (!found) {print "orbital " i " of set " s " has no match on the other run" (mode == "set" ? "" : " (in its place, up to its sign)"); exit 1}
      }
    }
  }' a/lmo.txt c/lmo.txt
