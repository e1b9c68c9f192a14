#!/usr/bin/env bash
# fmo_efp_energies.sh ROOT BUILD: FMO runs among effective fragments, against korvid's own plain
# QM/fragment runs and fragment-only runs (no other program runs FMO with fragment potentials).
# RHF/STO-3G, bohr, $SCF CONV=1.0E-09.
# - Far pair: two waters 12 bohr apart as FMO fragments, a three-charge water (MONOPOLES only)
#   beside them: E(2) with the charges minus E(2) without equals the plain QM/fragment energy
#   difference of the same atoms to within the dimer's own FMO error |E(2) - E(plain)| (found
#   6e-8 and a difference of 1e-9); FMO1 of the one water with the charges equals the plain
#   QM/fragment energy (1e-8, the printed F19.9).
# - Three H2ORHF waters (multipoles, polarisable points, fitted repulsion): the layer's
#   " PURE EFP-EFP CONTRIBUTION" equals FINAL EFP ENERGY of the same waters with COORD=FRAGONLY
#   (1e-8, the printed F16.8); FMO1 of one water among them equals the plain QM/fragment energy
#   (1e-8), the fragments' polarisation among themselves counted once, and the induced dipole
#   after the SCF is the plain one (the printed F8.5); FMO2 of two waters among them gives the
#   same E(1) and E(2) on 1, 2 and 4 processes and on 4 processes in two groups (1e-9), three
#   fragments on four processes leaving rank 0 none.
# - FMO3 of three waters (RESDIM=0, so every pair and the trimer are SCF n-mers) among two H2ORHF
#   waters: E(3) is the trimer's n-mer energy by the many-body identity, so it equals the plain
#   QM/fragment energy of the three waters (1e-8; found 1e-9), the fragments' own polarisation
#   counted once over seven n-mers.
# - One fragment alone: no fragment-fragment step is printed.
# - A polarisable point 1.5 bohr beyond a hydrogen: its dipole above 0.3 a.u. is kept and
#   reported, as in the plain run, and the energies agree (1e-8).
# - Four waters among 120 H2ORHF waters (tests/decks/fmo_efp_many_waters.inp, NPRINT=-5): E(2)
#   on 4 processes, alone and in two groups, equals E(2) on 1 (1e-8; the fragments' pair runs
#   once left the shared task counter advanced, the first monomer's integrals came out empty and
#   its kept file carried that into every sweep: E(2) 100 Eh off).
# - Stops: RUNTYP=OPTFMO prints its line on every process (2 processes: twice); RUNTYP=HESSIAN
#   stops with the fragment run's own "FMO Hessian is not available."; two polarisable waters
#   0.3 bohr apart make the fragment step's dipoles diverge: "DIPITFMO FAILED TO CONVERGE IN
#   31ITERATIONS".
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/calc.sh"
deck_scratch fmoefp
fail=0

top() {  # top RUNTYP
  echo " \$CONTRL RUNTYP=${1:-ENERGY} UNITS=BOHR \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
}
wa="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
wfar="O 8 0.0 0.0 12.0
H 1 1.430 1.107 12.0
H 1 -1.430 1.107 12.0"
wb="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
wc="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
charges=" \$EFRAG
COORD=CART
FRAGNAME=QWATER
 O1  6.0  0.2  6.0
 H2  7.3  1.1  6.7
 H3  4.8  1.3  6.8
 \$END
 \$QWATER
WATER AS THREE POINT CHARGES
COORDINATES
 O1  6.0  0.2  6.0  15.99491 8.0
 H2  7.3  1.1  6.7  1.007825 1.0
 H3  4.8  1.3  6.8  1.007825 1.0
STOP
MONOPOLES
 O1 -0.834 0.0
 H2  0.417 0.0
 H3  0.417 0.0
STOP
 \$END"
water() {  # water X Y Z: an H2ORHF card set with its oxygen at X Y Z
  echo "FRAGNAME=H2ORHF"
  awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN { x += 0; y += 0; z += 0
    printf " O1 %.4f %.4f %.4f\n H2 %.4f %.4f %.4f\n H3 %.4f %.4f %.4f\n", x, y, z, x, y + 1.43, z + 1.11, x, y - 1.43, z + 1.11 }'
}
waters3=" \$EFRAG
COORD=CART
$(water 8.0 0.0 0.0)
$(water 13.5 0.0 0.0)
$(water 10.5 5.0 0.5)
 \$END"
near=" \$EFRAG
COORD=CART
FRAGNAME=PPTS
 N1 2.4 2.4 0.0
 A2 2.0 11.5 2.5
 A3 -1.0 11.8 1.0
 \$END
 \$PPTS
BARE POLARIZABLE POINTS
COORDINATES
 N1 2.4 2.4 0.0 1.0 0.0
 A2 2.0 11.5 2.5 1.0 0.0
 A3 -1.0 11.8 1.0 1.0 0.0
STOP
POLARIZABLE POINTS
N1
 9 9 9 0 0 0 0 0 0
A2
 3 3.5 2.5 -0.4 0.1 0.6 -0.4 0.1 0.6
A3
 4 4.5 3.5 0.2 -0.3 0.1 0.7 -0.1 0.4
STOP
 \$END"
waters2=" \$EFRAG
COORD=CART
$(water 10.0 0.0 0.0)
$(water -3.5 6.0 0.0)
 \$END"
close=" \$EFRAG
COORD=CART
$(water 8.0 0.0 0.0)
$(water 8.3 0.0 0.2)
 \$END"

plain() {  # plain NAME EFRAG ATOMS...
  local name=$1 ef=$2; shift 2
  { top; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; echo "$ef"; } >"$name.inp"
}
fmo() {  # fmo NAME RUNTYP EFRAG INDAT ATOMS... (FMO words in $words)
  local name=$1 runtyp=$2 ef=$3 indat=$4; shift 4
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "$runtyp"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat ${words:-} \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n $END\n'
    echo "$ef"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
  return 0
}
rhf() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out" | tail -1; }
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
pure() { awk '/PURE EFP-EFP CONTRIBUTION/ {print $NF}' "$1.out" | tail -1; }
efpfinal() { awk '/FINAL EFP ENERGY/ {print $NF}' "$1.out" | tail -1; }
inddip() { grep -E '^ +[XYZ]\(IND\)' "$1.out" | tail -3 | awk '{print $2}' | tr '\n' ' '; }
same() {  # same WHAT A B TOL: |A - B| <= TOL
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() {  # has NAME TEXT [COUNT]
  local n
  n=$(grep -cF -- "$2" "$1.out")
  if [ -n "${3:-}" ]; then
    [ "$n" = "$3" ] || { echo "FAIL: $1 prints [$2] $n times, not $3"; fail=1; }
  else
    [ "$n" -gt 0 ] || { echo "FAIL: $1 does not print [$2]"; fail=1; }
  fi
}
hasnt() { ! grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 prints [$2]"; fail=1; }; }

plain p2q "$charges" "$wa" "$wfar"
plain p2 "" "$wa" "$wfar"
plain p1q "$charges" "$wa"
fmo f2q ENERGY "$charges" "1,1,1,2,2,2" "$wa" "$wfar"
fmo f2 ENERGY "" "1,1,1,2,2,2" "$wa" "$wfar"
fmo f1q ENERGY "$charges" "1,1,1" "$wa"
{ echo " \$CONTRL RUNTYP=ENERGY COORD=FRAGONLY UNITS=BOHR \$END"; echo "$waters3"; } >fo3.inp
plain p1w "$waters3" "$wa"
fmo f1w ENERGY "$waters3" "1,1,1" "$wa"
fmo f2w ENERGY "$waters3" "1,1,1,2,2,2" "$wa" "$wb"
cp f2w.inp f2w_np2.inp
cp f2w.inp f2w_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' f2w.inp >f2w_groups.inp
plain p3w "$waters2" "$wa" "$wb" "$wc"
words="NBODY=3 RESDIM=0" fmo f3w ENERGY "$waters2" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
plain p1n "$near" "$wa"
fmo f1n ENERGY "$near" "1,1,1" "$wa"
fmo optfmo OPTFMO "$charges" "1,1,1,2,2,2" "$wa" "$wb"
fmo grad HESSIAN "$charges" "1,1,1" "$wa"
fmo diverge ENERGY "$close" "1,1,1" "$wa"
for n in p2q p2 p1q f2q f2 f1q fo3 p1w f1w f2w p3w f3w p1n f1n; do deck_bg run $n 1; done
deck_wait
deck_bg run f2w_np2 2; deck_bg run f2w_np4 4; deck_bg run f2w_groups 4; deck_bg run optfmo 2 may_stop; deck_bg run grad 1 may_stop; deck_bg run diverge 1 may_stop
deck_wait

# Far pair and one QM fragment beside point charges.
err=$(calc "abs(a - b)" "$(efmo f2 2)" "$(rhf p2)")
dfmo=$(calc "a - b" "$(efmo f2q 2)" "$(efmo f2 2)")
dplain=$(calc "a - b" "$(rhf p2q)" "$(rhf p2)")
same "far pair: E(2) change from the charges" "$dfmo" "$dplain" "$err"
same "far pair: the dimer's FMO error is small" "$err" 0 1e-6
same "FMO1 of one water beside the charges" "$(efmo f1q 1)" "$(rhf p1q)" 1e-8
has f2q "   ***** FMO/EFP CALCULATION STARTS *****   " 1
hasnt f2q "PURE EFP-EFP CONTRIBUTION"
hasnt f2 "FMO/EFP CALCULATION STARTS"
hasnt p1q "FMO/EFP CALCULATION STARTS"

# Polarisable waters.
same "pure fragment-fragment energy" "$(pure f1w)" "$(efpfinal fo3)" 1e-8
same "FMO1 of one water among H2ORHF waters" "$(efmo f1w 1)" "$(rhf p1w)" 1e-8
[ "$(inddip f1w)" = "$(inddip p1w)" ] || { echo "FAIL: induced dipole: [$(inddip f1w)] against [$(inddip p1w)]"; fail=1; }
has f2w " PURE EFP-EFP CONTRIBUTION" 1
for n in f2w_np2 f2w_np4 f2w_groups; do
  for k in 1 2; do same "$n E($k)" "$(efmo $n $k)" "$(efmo f2w $k)" 1e-9; done
done

same "FMO3 of three waters among two H2ORHF waters" "$(efmo f3w 3)" "$(rhf p3w)" 1e-8

# A point too near the molecule.
has f1n "POINT     1 HAS A LARGE INDUCED DIPOLE TOTAL:"
has f1n "POLARIZABLE POINTS END WITH INDUCED DIPOLES ABOVE 0.3 A.U."
same "FMO1 with a large induced dipole" "$(efmo f1n 1)" "$(rhf p1n)" 1e-8

# Four waters among 120 fragments at NPRINT=-5: the fragments' pair runs are dealt out on four
# processes, and the monomer sweeps keep their integral files; E(2) as on one process.
cp "$root/tests/decks/fmo_efp_many_waters.inp" many_np1.inp
cp many_np1.inp many_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' many_np1.inp >many_groups.inp
deck_bg run many_np1 1; deck_bg run many_np4 4; deck_bg run many_groups 4
deck_wait
same "FMO2 among 120 fragments: 4 processes against 1" "$(efmo many_np4 2)" "$(efmo many_np1 2)" 1e-8
same "FMO2 among 120 fragments: 4 processes in two groups against 1" "$(efmo many_groups 2)" "$(efmo many_np1 2)" 1e-8

# Stops.
has optfmo "   EFP/FMO TO USE FMO GEOMETRY OPTIMIZATION ENGINE" 2
has optfmo "IS UNDER CONSTRUCTION" 2
has optfmo "TERMINATED -ABNORMALLY-"
has grad "FMO Hessian is not available."
has diverge "DIPITFMO FAILED TO CONVERGE IN   31ITERATIONS, NACC=   0"
has diverge "TERMINATED -ABNORMALLY-"
exit $fail
