#!/usr/bin/env bash
# fmo_cp_restart.sh ROOT BUILD: counterpoise-corrected FMO2 runs (water trimer, STO-3G, bohr,
# $SCF CONV=1.0E-09) resumed from the energy groups they punched, on the same scratch files. The
# resumed run prints the first run's E(1) and E(2) with and without the correction (1e-9; the
# groups keep ten decimals):
# - NBSSE=1, RHF: IREST=3 (monomers from $FMOENM, every pair and its two counterpoise steps
#   again), IREST=4 (the pairs read whole: no pair SCF, no counterpoise step) and IREST=5 (the
#   counterpoise steps of every pair again, from the energies read; the pairs' SCF runs again for
#   the density term of the correction); IREST=4 and IREST=3 on 4 processes in two groups from a
#   first run of that layout; IREST=5 on 2 processes stops with its reason, as its pairs' energies
#   are only markers on all but the first process;
# - NBSSE=3 (in vacuum), RHF: IREST=2 (the monomer loop from the densities of the FMO file, to
#   CONV again: 1e-7; the free monomers' energies from columns 3 and 4 of $FMOENM: no free
#   monomer SCF), IREST=4 and
#   IREST=5 (the six counterpoise steps alone: no pair SCF); IREST=2 without $FMOENM stops with
#   " $FMOENM not found", a $FMOENM without the free energies with the reason;
# - NBSSE=1 and NBSSE=3 in FMO2-MP2 (the correlated and uncorrelated correction columns):
#   IREST=5 gives the first runs' Ecorr(2) and Euncorr(2) lines;
# - NGUESS=1 (the monomers start from their free SCF) with IREST=2 starts from the densities of
#   the file (it used to start from empty orbitals and stop in the orthogonalisation).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocprst
fail=0

base() {  # base FMOPRP-WORDS FMO-WORDS [CONTRL-WORDS] [GPXJ-WORDS]
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 ${3:-}\$END"
  [ -n "${4:-}" ] && echo " \$GPXJ $4 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
  [ -n "$1" ] && echo " \$FMOPRP $1 \$END"
  echo " \$FMO    NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3"
  echo "   $2 \$END"
  echo " \$FMOXYZ"
  printf '%s\n' "O 8 0.0 0.0 0.0" "H 1 1.430 1.107 0.0" "H 1 -1.430 1.107 0.0" \
    "O 8 0.0 -5.45 0.3" "H 1 0.0 -3.62 0.15" "H 1 0.0 -5.95 2.05" \
    "O 8 5.2 -2.6 -0.4" "H 1 3.85 -3.85 -0.2" "H 1 5.9 -2.7 -2.1"
  echo " \$END"
  echo " \$DATA"; echo "trimer"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
}
# job NAME NPROC SCRATCH OUT [may_stop]: NAME.inp into OUT on the kept scratch files.
job() {
  mkdir -p "$3"
  KORVID_SCRATCH=$PWD/$3 "$root/korvid-run" "$1.inp" "$2" >"$4" 2>"$4.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ -z "${5:-}" ]; then echo "FAIL: $4 ended with status $rc"; tail -20 "$4"; fail=1; fi
  if [ $rc -eq 0 ] && [ "${5:-}" = must_stop ]; then echo "FAIL: $4 ended with status 0"; fail=1; fi
}
# groups PUNCH: the energy groups of a punch file (a pair's line and its continuation lines).
groups() {
  awk '/^ \$VEC/ {v = 1; next} v && /^ \$END/ {v = 0; next} v {next}
       /^ \$FMOEN/ {g = 1; print; next} g && /^ \$END/ {print " $END"; g = 0; next}
       g && (/^ +[0-9]+ +[0-9]+ / || /^              /) {print}' "$1"
}
value() { awk -v t="$2" 'index($0, t) {sub(/.*=/, ""); sub(/.*:/, ""); print $1}' "$1" | tail -1; }
# corrected OUT LABEL: the figure of the "with    BSSE" line that follows the last "E<LABEL>(2)
# without BSSE" line. In a run of several processes the other processes' timing lines (" ON NODE",
# " TOTAL WALL CLOCK TIME=") may come between the two when they finish first.
corrected() {
  awk -v t="E$2(2) without BSSE" 'index($0, t) {on = 1; next}
    on && index($0, "with    BSSE correction:") {sub(/.*:/, ""); v = $1; on = 0} END {print v}' "$1"
}
same() {
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() { grep -qF -- "$2" "$1" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
hasnt() { ! grep -qF -- "$2" "$1" || { echo "FAIL: $1 prints [$2]"; fail=1; }; }
count() {  # count OUT TEXT N
  local n
  n=$(grep -cF -- "$2" "$1")
  [ "$n" = "$3" ] || { echo "FAIL: $1 prints [$2] $n times, not $3"; fail=1; }
}
# resumed OUT FIRST [LABEL...]: the resumed run's totals are the first run's (to tol, 1e-9 unless
# set). The lines of the corrected totals are taken by their label ("Euncorr", "Ecorr  ").
resumed() {
  local out=$1 first=$2 lab t=${tol:-1e-9}
  shift 2
  for lab in "${@:-uncorr}"; do
    same "$out E$lab(1)" "$(value "$out" "E$lab(1)=")" "$(value "$first" "E$lab(1)=")" "$t"
    same "$out E$lab(2) without BSSE" "$(value "$out" "E$lab(2) without BSSE")" \
      "$(value "$first" "E$lab(2) without BSSE")" "$t"
    same "$out E$lab(2) with BSSE" "$(corrected "$out" "$lab")" "$(corrected "$first" "$lab")" "$t"
  done
}

# NBSSE=1, one process.
base "" "NBSSE=1" >cp1.inp
job cp1 1 s1 cp1_first.out
groups cp1.dat >cp1.groups
[ "$(grep -c '^              ' cp1.groups)" = 3 ] || { echo "FAIL: the pair lines lack their counterpoise line"; fail=1; }
for r in 3 4 5; do
  { base "IREST=$r" "NBSSE=1"; cat cp1.groups; } >cp1.inp
  job cp1 1 s1 cp1_r$r.out
  resumed cp1_r$r.out cp1_first.out
done
count cp1_r3.out "RHF      dimer" 3
count cp1_r3.out "including the basis set for fragment" 6
count cp1_r4.out "RHF      dimer" 0
count cp1_r4.out "including the basis set for fragment" 0
count cp1_r5.out "including the basis set for fragment" 6
has cp1_r5.out "         3 out of         3 dimer energies read in."

# NBSSE=1, four processes in two groups, and IREST=5 refused on two.
base "" "NBSSE=1" "" "NGROUP=2" >cp1.inp
job cp1 4 s1g cp1g_first.out
groups cp1.dat >cp1g.groups
resumed cp1g_first.out cp1_first.out
for r in 3 4; do
  { base "IREST=$r" "NBSSE=1" "" "NGROUP=2"; cat cp1g.groups; } >cp1.inp
  job cp1 4 s1g cp1g_r$r.out
  resumed cp1g_r$r.out cp1_first.out
done
base "" "NBSSE=1" >cp1.inp
job cp1 2 s1p cp1p_first.out
{ base "IREST=5" "NBSSE=1"; groups cp1.dat; } >cp1.inp
job cp1 2 s1p cp1p_r5.out must_stop
has cp1p_r5.out " A COUNTERPOISE RESTART (NBSSE WITH IREST=5) ON SEVERAL PROCESSES IS NOT PART OF KORVID:"
has cp1p_r5.out " RUN IT ON ONE PROCESS, OR WITH IREST=3 (EVERY PAIR COMPUTED AGAIN)."
hasnt cp1p_r5.out "with    BSSE correction:"

# NBSSE=3.
base "" "NBSSE=3" >cp3.inp
job cp3 1 s3 cp3_first.out
groups cp3.dat >cp3.groups
count cp3_first.out "Running free monomer SCF for monomer" 3
for r in 2 4 5; do
  { base "IREST=$r" "NBSSE=3"; cat cp3.groups; } >cp3.inp
  job cp3 1 s3 cp3_r$r.out
  # IREST=2 converges the monomers again, to CONV (1e-7 a monomer energy).
  tol=$([ $r = 2 ] && echo 1e-7 || echo 1e-9) resumed cp3_r$r.out cp3_first.out
  count cp3_r$r.out "Running free monomer SCF for monomer" 0
done
has cp3_r2.out "Monomer restart dens record is"
count cp3_r2.out "RHF      dimer" 3
count cp3_r5.out "RHF      dimer" 0
count cp3_r5.out "including the basis set for fragment" 6
base "IREST=2" "NBSSE=3" >cp3.inp
job cp3 1 s3 cp3_nomon.out must_stop
has cp3_nomon.out " \$FMOENM not found"
# The monomer group of an NBSSE=1 run has no free-monomer energies.
{ base "IREST=2" "NBSSE=3"; sed -n '/FMOENM/,/END/p' cp1.groups; } >cp3.inp
job cp3 1 s3 cp3_nofree.out must_stop
has cp3_nofree.out "has no free-monomer energy in \$FMOENM (columns 3 and 4)"
hasnt cp3_nofree.out "with    BSSE correction:"

# FMO2-MP2.
for n in 1 3; do
  base "" "NBSSE=$n" "MPLEVL=2 " >m$n.inp
  job m$n 1 sm$n m${n}_first.out
  { base "IREST=5" "NBSSE=$n" "MPLEVL=2 "; groups m$n.dat; } >m$n.inp
  job m$n 1 sm$n m${n}_r5.out
  resumed m${n}_r5.out m${n}_first.out "corr  " uncorr
done

# NGUESS=1 from the densities of the file.
base "NGUESS=1" "" >g1.inp
job g1 1 sg g1_first.out
base "NGUESS=1 IREST=2" "" >g1.inp
job g1 1 sg g1_r2.out
same "NGUESS=1 IREST=2 E(2)" "$(value g1_r2.out "Euncorr(2)=")" "$(value g1_first.out "Euncorr(2)=")" 1e-8
has g1_r2.out "Monomer restart dens record is"
exit $fail
