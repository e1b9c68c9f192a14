#!/usr/bin/env bash
# fmo_energy_restart.sh ROOT BUILD: an FMO3 run resumed from the energy groups it punched (water
# trimer, 6-31G, bohr, $SCF CONV=1.0E-09, default approximations). The first run punches $FMOENM
# (one line a monomer), $FMOEND and $FMOENT; copied into the deck, on the same scratch files:
# - IREST=4 with $FMOENM and $FMOEND runs no monomer SCF and no pair, reads the 3 pairs, computes
#   the trimer from the densities of the FMO file, and ends with the first run's E(1), E(2), E(3)
#   (1e-9); the same on 4 processes in two groups (each process keeps its own file, and the punch
#   file of the first group's master holds the pairs that group ran: the resumed run reads those,
#   which every process takes from the first master, and runs the others);
# - a $FMOEND line of zeros (a pair whose SCF failed) is computed again; two of them on 4
#   processes in two groups with a fixed turn (BALTYP=LOOP): each once, the same totals;
# - IREST=9 with all three groups computes nothing and ends with the same totals, also with the
#   groups as the punch file holds them (each n-mer's orbital group and population analysis
#   between its line and the next: the reader passes over them to the group's $END; it stopped at
#   the first orbital card and computed the other pairs and the trimer again);
# - IREST=5 without $FMOEND stops after " $FMOEND not found: all dimers will be run." and
#   "bad irststp"; a $FMOEND line whose J equals its I stops with "bad indices read in";
# - the pair-potential mode (FMO2, MODESP=4, RESPAP=0, RESPPC=0), resumed with IREST=4 without the
#   line of pair 2-1: that pair is computed from the monomers' potentials the FMO file keeps, and
#   E(2) is the first run's (1e-9; found 0 at the printed digits; without them in the file the
#   pair had no potential and the run crashed);
# - IREST=3 with MODORB=1 on the file of densities the first run (MODORB=0) left: the run prints
#   "Incompatible restart file: l1,l1, modorb,modorb=", goes on in the file's layout and ends with
#   the first run's totals (1e-9; it stopped there); IPIEDA=1, which needs the monomers' orbitals,
#   stops on that file with its reason.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoerst
fail=0

base() {  # base FMOPRP-WORDS [GPXJ-WORDS] [NBODY FMO-WORDS]
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
  [ -n "${2:-}" ] && echo " \$GPXJ $2 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  [ -n "$1" ] && echo " \$FMOPRP $1 \$END"
  echo " \$FMO    NFRAG=3 NBODY=${3:-3} INDAT(1)=1,1,1,2,2,2,3,3,3"
  [ -n "${4:-}" ] && echo "   $4"
  echo " \$END"
  echo " \$FMOXYZ"
  printf '%s\n' "O 8 0.0 0.0 0.0" "H 1 1.430 1.107 0.0" "H 1 -1.430 1.107 0.0" \
    "O 8 0.0 -5.45 0.3" "H 1 0.0 -3.62 0.15" "H 1 0.0 -5.95 2.05" \
    "O 8 5.2 -2.6 -0.4" "H 1 3.85 -3.85 -0.2" "H 1 5.9 -2.7 -2.1"
  echo " \$END"
  echo " \$DATA"; echo "trimer"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
}
# job NAME NPROC SCRATCH OUT [may_stop]: runs NAME.inp into OUT on the kept scratch files.
job() {
  KORVID_SCRATCH=$PWD/$3 "$root/korvid-run" "$1.inp" "$2" >"$4" 2>"$4.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${5:-}" != may_stop ]; then echo "FAIL: $4 ended with status $rc"; tail -20 "$4"; fail=1; fi
}
# groups PUNCH: the energy groups of a punch file, its orbital groups left out.
groups() {
  python3 - "$1" <<'PY'
import re, sys
out, grp, vec = [], None, False
for l in open(sys.argv[1]):
    l = l.rstrip("\n")
    if l.startswith(" $VEC"):
        vec = True
    elif vec:
        vec = not l.startswith(" $END")
    elif l.startswith(" $FMOEN"):
        grp = l
        out.append(l)
    elif grp and l.startswith(" $END"):
        out.append(" $END")
        grp = None
    elif grp and re.match(r"^ +\d+ +\d+ ", l):
        out.append(l)
print("\n".join(out))
PY
}
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1" | tail -1; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() { grep -qF -- "$2" "$1" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
hasnt() { grep -qF -- "$2" "$1" && { echo "FAIL: $1 prints [$2]"; fail=1; }; }
# resumed OUT FIRST: the totals of a resumed run are those of the first run.
resumed() { for n in 1 2 3; do same "$1 E($n)" "$(efmo "$1" $n)" "$(efmo "$2" $n)" 1e-9; done; }

# One process.
mkdir -p scr scr_g
base "" >rst.inp
job rst 1 scr first.out
cp rst.dat first.dat
groups first.dat >all.groups
[ "$(sed -n '/FMOENM/,/END/p' all.groups | grep -c '^ ')" = 5 ] ||
  { echo "FAIL: the monomer group is not one line a fragment"; cat all.groups; fail=1; }
sed '/\$FMOENT/,/\$END/d' all.groups >mono_pairs.groups
{ base "IREST=4"; cat mono_pairs.groups; } >rst.inp
job rst 1 scr r4.out
resumed r4.out first.out
has r4.out "No monomer SCF done in layer 1"
has r4.out "         3 out of         3 dimer energies read in."
hasnt r4.out "RHF      dimer"
[ "$(grep -c 'RHF      trimer' r4.out)" = 1 ] || { echo "FAIL: r4.out does not compute the trimer once"; fail=1; }
{ base "IREST=9"; cat all.groups; } >rst.inp
job rst 1 scr r9.out
resumed r9.out first.out
has r9.out "         1 out of         1 trimer energies read in."
hasnt r9.out "RHF      dimer"
hasnt r9.out "RHF      trimer"
# The groups as punched: the punch file from its first energy group on, as it is.
grep -q '^ \$VEC' <(sed -n '/^ \$FMOEND/,/^ \$FMOENT/p' first.dat) ||
  { echo "FAIL: the punched \$FMOEND holds no orbital group (the case shows nothing)"; fail=1; }
{ base "IREST=9"; sed -n '/^ \$FMOENM/,$p' first.dat; } >rst.inp
job rst 1 scr r9raw.out
resumed r9raw.out first.out
has r9raw.out "         3 out of         3 dimer energies read in."
has r9raw.out "         1 out of         1 trimer energies read in."
hasnt r9raw.out "RHF      dimer"
hasnt r9raw.out "RHF      trimer"
{ base "IREST=5"; sed '/\$FMOEND/,/\$END/d' all.groups; } >rst.inp
job rst 1 scr r5.out may_stop
has r5.out " \$FMOEND not found: all dimers will be run."
has r5.out "bad irststp           5"
hasnt r5.out "Euncorr(2)"
{ base "IREST=4"; sed -E '/\$FMOEND/,/\$END/ s/^     3    2  1 /     3    3  1 /' mono_pairs.groups; } >rst.inp
job rst 1 scr rbad.out may_stop
has rbad.out "bad indices read in \$FMOEND           3           3           1"
hasnt rbad.out "Euncorr(2)"
# Another MODORB than the file's: the run says so and goes on in the file's layout (densities),
# the pairs and the trimer computed again from them at the first run's totals; a run that needs
# the monomers' orbitals (IPIEDA) from a file of densities stops with the reason.
sed '/\$FMOEND/,/\$END/d; /\$FMOENT/,/\$END/d' all.groups >mono.groups
{ base "IREST=3 MODORB=1"; cat mono.groups; } >rst.inp
job rst 1 scr rmo.out
resumed rmo.out first.out
has rmo.out "Incompatible restart file: l1,l1, modorb,modorb="
has rmo.out "The run goes on with the MODORB of the FMO file"
[ "$(grep -c 'RHF      dimer' rmo.out)" = 3 ] || { echo "FAIL: rmo.out does not compute the 3 pairs again"; fail=1; }
{ base "IREST=3 IPIEDA=1" "" 2; cat mono.groups; } >rst.inp
job rst 1 scr rpieda.out may_stop
has rpieda.out "The FMO file holds densities only"
hasnt rpieda.out "Euncorr(2)"

# Four processes in two groups.
base "" "NGROUP=2" >rst.inp
job rst 4 scr_g first_g.out
groups rst.dat | sed '/\$FMOENT/,/\$END/d' >groups_g
{ base "IREST=4" "NGROUP=2"; cat groups_g; } >rst.inp
job rst 4 scr_g r4_g.out
resumed r4_g.out first_g.out
resumed first_g.out first.out
# A pair whose SCF failed is punched with zeros, and a restart computes it again. Two such lines
# (pairs 2-1 and 3-2) on 4 processes in two groups with a fixed turn: each pair is computed once,
# the first by the first group and the second by the second, and the totals are the first run's
# (the second group took a zero line for a pair done: it walked none of the two, and the second
# pair was computed by neither group).
awk '/\$FMOEND/ {on = 1} /\$END/ {on = 0}
     on && (($1 == 2 && $2 == 1) || ($1 == 3 && $2 == 2)) {printf " %5d%5d%3d%22.10f%22.10f\n", $1, $2, $3, 0, 0; next}
     {print}' mono_pairs.groups >zero.groups
[ "$(awk '/\$FMOEND/ {on = 1} /\$END/ {on = 0} on && NF == 5 && $4 == 0 && $5 == 0' zero.groups | wc -l)" = 2 ] ||
  { echo "FAIL: zero.groups does not hold the two lines of zeros"; cat zero.groups; fail=1; }
{ base "IREST=4" "NGROUP=2 BALTYP=LOOP"; cat zero.groups; } >rst.inp
job rst 4 scr_g r4_zero.out
resumed r4_zero.out first.out
has r4_zero.out "         3 out of         3 dimer energies read in."
[ "$(grep -c 'RHF      dimer' r4_zero.out)" = 2 ] || { echo "FAIL: r4_zero.out does not compute the two pairs once each"; fail=1; }

# The pair-potential mode.
mkdir -p scr_p
pp="MODESP=4 RESPAP=0 RESPPC=0"
base "" "" 2 "$pp" >rst.inp
job rst 1 scr_p first_p.out
{ base "IREST=4" "" 2 "$pp"; groups rst.dat | sed '/^     2    1  1 /d'; } >rst.inp
job rst 1 scr_p r4_p.out
same "pair-potential mode resumed E(2)" "$(efmo r4_p.out 2)" "$(efmo first_p.out 2)" 1e-9
has r4_p.out "         2 out of         3 dimer energies read in."
[ "$(grep -c 'RHF      dimer' r4_p.out)" = 1 ] || { echo "FAIL: r4_p.out does not compute the pair once"; fail=1; }
exit $fail
