#!/usr/bin/env bash
# fmo_gradients.sh ROOT BUILD: FMO-RHF gradients (6-31G, bohr, $SCF CONV=1.0E-09) against
# korvid's own analytic RHF gradients of the same atoms as plain decks (no packaged program runs
# FMO), where the many-body expansion is exact:
# - the water dimer in two fragments, RESDIM=0: the pair has no environment, so G(2) equals the
#   RHF gradient of the dimer atom by atom (1e-7);
# - three waters, NBODY=3, RESDIM=0, RITRIM 0,0,0,0: G(3) equals the RHF gradient of the trimer
#   (5e-7), the pairs' and monomers' terms cancelling in the three-body sum;
# - water and a neon atom 37 bohr away, RESDIM=0: G(2) is the water's own RHF gradient and zero on
#   neon (1e-7);
# - the dimer-charge terms (NBODY=-2; three waters, RESDIM=0) move E(2) (by 7e-5 here) but not
#   the gradient without MODGRD=2: G(2) is the FMO2 one (1e-9; against central differences of
#   the E(2) with those terms it is as close as the FMO2 G(2) to its own, 8.7e-4 and 7.9e-4 on
#   six coordinates by hand, the terms' own change being 8e-5 at most); with MODGRD=2
#   (RESPAP=0, RESPPC=0, MODESP=0) G(2) less that of the same run without them is
#   fmo_dimchg_frozen_grad_water3.py's central differences of the terms with the orbitals frozen
#   (all 27 coordinates, 1e-8; found 1e-9, the printed digits), also on 4 processes in two
#   groups (1e-8), and sums to zero (1e-8); against central differences of E(2) less the run's
#   without them (the orbital response, left out) the root mean square is 1.8e-5, 3.1e-5 that of
#   the differences themselves; with MP2 pairs the run stops (their derivative is not part of
#   korvid);
# - a gradient run whose monomers do not converge (MAXIT=1) ends with "Aborting due to an
#   unrecoverable error." and a nonzero status (it used to hand on a G(1) of zeros as a success);
# - four waters, NBODY=3, RESDIM=0, RITRIM(1)=0.8,0.8 (three trimers of four) with the
#   electrostatic-trimer option (IXESP=8192), whose E(3) differs from the plain FMO3 one (here
#   by 3.5e-5): G(3) is the plain FMO3 G(3) (1e-9; the option changes only embedding terms,
#   whose derivative needs MODGRD=2) and within 3e-4 of central differences of the option's
#   E(3) on x of atom 7, which the option moves most (found 5.9e-5; by hand on six coordinates
#   up to 1.9e-4, the plain run against its own 1.8e-4);
# - the three waters and the far neon, NBODY=3 (four trimers, each pair in two, each monomer in
#   three): G(3) is the trimer's RHF gradient and zero on neon (5e-7; found 4e-9), also on 4
#   processes in two groups (1e-8); with each trimer's embedding potential left in its
#   energy-weighted density G(3) was 1e-2 off;
# - the water dimer with MP2 (RESDIM=0): G(2) = the plain MP2 gradient (1e-7; found 2e-9); with
#   B3LYP: G(2), whose rigid translations and rotations are projected out ("DFT gradient
#   projection took"), = the plain RKS gradient projected the same way here (mass weighted, masses
#   H 1.007825, O 15.99491) within 5e-7 (found 2.2e-7: the grid's error is not shared exactly by
#   the two runs; against the unprojected plain gradient G(2) is now 2.7e-5 away);
# - the trimer on 4 processes in two groups ($GPXJ NGROUP=2) gives the one-process G(2) and G(3)
#   (1e-8), and so do 2 processes with fragment-level distribution (MODPAR=2: every sum of the
#   gradient is entered by every process); every printed gradient sums to zero over the atoms in
#   each direction (1e-8);
# - with the default RESDIM the water-neon pair is a separated one: G(2) is again the water's
#   gradient and zero on neon (1e-7);
# - two waters 12 bohr apart, default RESDIM (a separated pair, "S1" in the table): G(2), which now
#   holds the derivative of the pair's frozen-density interaction, agrees with central differences
#   (0.001 bohr) of korvid's own E(2) within 1e-4 on three coordinates (found 1e-5 to 5e-5, the
#   monomers' polarisation response the method leaves out); without that derivative (IXESP=32)
#   they are 6e-4 to 8e-4 apart, and the deck asks for more than 4e-4; 4 processes in two groups
#   give the one-process G(2) (1e-8);
# - gradient restart: three waters (one SCF pair, two separated pairs) with IREST=1024, then the
#   same deck with IREST=1028 (4 plus 1024), its punched $FMOENM and $FMOEND, and the kept
#   scratch files: the resumed run computes no monomer or pair SCF and prints the same G(2) (1e-9;
#   found 0); IREST=4 or 3 without 1024 stops with "To restart gradient from dimers, add 1024 to
#   irest" (IREST=3 would hand on a gradient without the monomers'); a $FMOEND without the SCF pair, whose gradient the restart file holds, stops instead
#   of counting that pair twice; IREST=1027 (3 plus 1024: every pair computed again) takes the
#   monomers' gradients of the file and prints the same G(2) (5e-8; found 7e-9, the pairs' SCF
#   convergence; it was the pairs' gradients twice);
# - gradient restart from the trimers: three waters, NBODY=3, RESDIM=0, RITRIM 0,0,0,0 with
#   IREST=1024, then IREST=1033 (9 plus 1024) with the punched $FMOENM, $FMOEND and $FMOENT: the
#   resumed run computes no SCF and prints the same G(2) and G(3) (1e-9); a $FMOENT without the
#   trimer, whose gradient the file holds, stops; IREST=1028 (from the pairs: the trimer computed
#   again) prints the same G(3) (5e-8; its trimer's gradient was in the file's sums, which such a
#   restart must drop); four waters (four trimers) on 4 processes in two groups, each group
#   master punching its own n-mers: the resumed run from all the punch files computes no SCF and
#   prints the same G(3) (1e-9);
# - RUNTYP=OPTIMIZE of the two waters (RESDIM=0, OPTTOL=1.0E-5) hands the geometry to the main
#   search ("Copied FMO -> KORVID"), calls the fragment driver at every point ("Copied KORVID ->
#   FMO" once per point) and ends at the energy of the plain RHF optimisation of the dimer (1e-7;
#   found 3e-9), both searches converged;
# - counterpoise (NBSSE=1, 2, 3; RESDIM=0, three waters): the run prints "with    BSSE
#   correction:" and G(2), the gradient of the uncorrected energy, equals that of the run without
#   counterpoise (1e-8; found 0 for 1 and 2, 1e-9 for 3, whose monomers start from the free
#   ones), also on 4 processes in two groups, and with the gradient restart file written
#   (IREST=1024, "Updated gradient restart file."); RUNTYP=OPTIMIZE with NBSSE stops as not part
#   of korvid (the energy it would follow is the corrected one).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmograd
fail=0

top() {  # top RUNTYP [CONTRL-WORDS]
  echo " \$CONTRL RUNTYP=$1 UNITS=BOHR ${2:-} \$END"
  [ "$1" = OPTIMIZE ] && echo " \$STATPT OPTTOL=1.0E-5 NSTEP=60 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
neon="NE 10 0.0 0.0 37.0"

plain() {  # plain NAME ATOMS... (RUNTYP from $runtyp, GRADIENT by default)
  local name=$1; shift
  { top "${runtyp:-GRADIENT}" "${method:-}"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME EXTRA-GROUPS FMO-WORDS INDAT ATOMS...
  local name=$1 extra=$2 words=$3 indat=$4; shift 4
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "${runtyp:-GRADIENT}" "${method:-}"
    [ -n "$extra" ] && echo "$extra"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\nNE 10\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
# The gradient rows (x y z per atom) of a plain run and of level N of an FMO run.
plain_rows() { awk '/GRADIENT OF THE ENERGY/ {on=1; n=0; next} on && /^ +[0-9]+ [A-Z]/ {print $3, $4, $5; n++} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
fmo_rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
# A number as the energy and gradient checks in awk take it (an empty or other value fails).
num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$'

plain dimer "$water_a" "$water_b"
plain trimer "$water_a" "$water_b" "$water_c"
plain water "$water_a"
fmo dimer2 "" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo trimer3 "" "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
cp trimer3.inp trimer3_modpar.inp
sed -i 's/^ \$FMO / $FMOPRP MODPAR=2 $END\n $FMO /' trimer3_modpar.inp
cp trimer3.inp trimer3_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' trimer3_groups.inp
fmo far "" "RESDIM=0" "1,1,1,2" "$water_a" "$neon"
fmo trimer3_far "" "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,2,2,2,3,3,3,4" "$water_a" "$water_b" "$water_c" "$neon"
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' trimer3_far.inp >trimer3_far_groups.inp
fmo dimchg "" "NBODY=-2 RESDIM=0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
dcw="RESDIM=0 RESPAP=0 RESPPC=0 MODESP=0 MODGRD=2"
fmo dimchg_esd "" "NBODY=-2 $dcw" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
fmo nodimchg_esd "" "NBODY=2 $dcw" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' dimchg_esd.inp >dimchg_esd_groups.inp
fmo dimchg_mp2 "" "NBODY=-2 $dcw MPLEVL(1)=2" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
fmo scc_maxit " \$FMOPRP MAXIT=1 \$END" "RESDIM=0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
fmo far_separated "" "" "1,1,1,2" "$water_a" "$neon"
method=MPLEVL=2 plain dimer_mp2 "$water_a" "$water_b"
method=MPLEVL=2 fmo dimer2_mp2 "" "RESDIM=0 MPLEVL(1)=2" "1,1,1,2,2,2" "$water_a" "$water_b"
method=DFTTYP=B3LYP plain dimer_b3lyp "$water_a" "$water_b"
method=DFTTYP=B3LYP fmo dimer2_b3lyp "" "RESDIM=0 DFTTYP(1)=B3LYP" "1,1,1,2,2,2" "$water_a" "$water_b"
runtyp=OPTIMIZE plain dimer_opt "$water_a" "$water_b"
runtyp=OPTIMIZE fmo dimer2_opt "" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"

for d in dimer trimer water dimer2 trimer3 trimer3_far far dimer_opt dimer2_opt dimer_mp2 dimer2_mp2 dimer_b3lyp dimer2_b3lyp; do
  run "$d" 1
done
run trimer3_groups 4
run trimer3_modpar 2
run trimer3_far_groups 4
run dimchg 1
run dimchg_esd 1
run nodimchg_esd 1
run dimchg_esd_groups 4
run dimchg_mp2 1 may_stop
"$root/korvid-run" scc_maxit.inp 1 >scc_maxit.out 2>scc_maxit.err && { echo "FAIL: scc_maxit ended with status 0"; fail=1; }
run far_separated 1

plain_rows dimer >dimer.g; fmo_rows dimer2 2 >dimer2.g
compare "two waters, RESDIM=0: G(2) against the RHF gradient of the dimer" 1e-7 dimer2.g dimer.g
plain_rows trimer >trimer.g; fmo_rows trimer3 3 >trimer3.g
compare "three waters, NBODY=3: G(3) against the RHF gradient of the trimer" 5e-7 trimer3.g trimer.g
{ cat trimer.g; echo "0 0 0"; } >trimer_ne.g; fmo_rows trimer3_far 3 >trimer3_far.g
compare "three waters and far neon, NBODY=3: G(3) against the trimer's gradient and zero" 5e-7 trimer3_far.g trimer_ne.g
fmo_rows trimer3_far_groups 3 >trimer3_far_groups.g
compare "three waters and far neon: G(3) on 4 processes in two groups against one" 1e-8 trimer3_far_groups.g trimer3_far.g
balanced "three waters and far neon: G(3)" trimer3_far.g
plain_rows dimer_mp2 >dimer_mp2.g; fmo_rows dimer2_mp2 2 >dimer2_mp2.g
compare "two waters, MP2: G(2) against the MP2 gradient of the dimer" 1e-7 dimer2_mp2.g dimer_mp2.g
plain_rows dimer_b3lyp >dimer_b3lyp.raw; fmo_rows dimer2_b3lyp 2 >dimer2_b3lyp.g
# The FMO-DFT gradient has the rigid translations and rotations projected out (mass weighted);
# the plain RKS gradient is projected here the same way before the comparison.
printf '%s\n' "$water_a" "$water_b" >dimer_b3lyp.xyz
python3 "$root/tests/decks/lib/rigid_projection.py" dimer_b3lyp.xyz dimer_b3lyp.raw >dimer_b3lyp.g
compare "two waters, B3LYP: G(2) against the projected RKS gradient of the dimer" 5e-7 dimer2_b3lyp.g dimer_b3lyp.g
has dimer2_b3lyp "DFT gradient projection took"
if grep -q "DFT gradient projection" dimer2_mp2.out; then echo "FAIL: an MP2 gradient was projected"; fail=1; fi
{ plain_rows water; echo "0 0 0"; } >water.g; fmo_rows far 2 >far.g
compare "water and far neon: G(2) against the water's gradient and zero" 1e-7 far.g water.g
for n in 1 2 3; do
  fmo_rows trimer3 "$n" >t1.$n; fmo_rows trimer3_groups "$n" >t4.$n
  compare "trimer G($n): 4 processes in two groups against one" 1e-8 t4.$n t1.$n
  fmo_rows trimer3_modpar "$n" >tm.$n
  compare "trimer G($n): 2 processes with MODPAR=2 against one" 1e-8 tm.$n t1.$n
  balanced "trimer G($n)" t1.$n
done
# The dimer-charge terms (NBODY=-2) move E(2) but, like the other embedding terms, not the
# gradient without MODGRD=2: G(2) is the FMO2 one of the three-body run.
fmo_rows dimchg 2 >dimchg.g
compare "dimer-charge terms: G(2) against the FMO2 G(2) of the same waters" 1e-9 dimchg.g t1.2
e2() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); e = $1} END {print e}' "$1.out"; }
awk -v a="$(e2 dimchg)" -v b="$(e2 trimer3)" -v num="$num" \
  'BEGIN { if (a !~ num || b !~ num) exit 1; d = a - b; if (d < 0) d = -d; exit !(d > 1e-5) }' || { echo "FAIL: dimchg: the dimer-charge terms did not move E(2)"; fail=1; }
# With MODGRD=2 the terms' derivative at frozen orbitals (numpy on psi4 integrals), atom by atom.
dimchg_frozen="0.000004889 0.000025362 -0.000000695 -0.000020378 0.000019177 0.000000996 0.000001560 0.000003058 -0.000000139 -0.000097707 -0.000000403 0.000008015 0.000064634 -0.000066566 -0.000025441 0.000008302 0.000001075 0.000010220 -0.000058418 -0.000068800 0.000008862 0.000098688 0.000088940 -0.000001006 -0.000001570 -0.000001842 -0.000000811"
fmo_rows dimchg_esd 2 >dc2.g; fmo_rows nodimchg_esd 2 >nodc2.g; fmo_rows dimchg_esd_groups 2 >dc2_groups.g
if ! python3 - "$dimchg_frozen" dc2.g nodc2.g <<'PY'
import sys
ref = list(map(float, sys.argv[1].split()))
a = [float(v) for l in open(sys.argv[2]) for v in l.split()]
b = [float(v) for l in open(sys.argv[3]) for v in l.split()]
if len(a) != 27 or len(b) != 27:
    print("rows missing"); sys.exit(1)
worst = max(abs(x - y - r) for x, y, r in zip(a, b, ref))
if worst > 1e-8:
    print(f"largest difference {worst:.2e}"); sys.exit(1)
PY
then echo "FAIL: dimer-charge terms with MODGRD=2: G(2) change against the frozen-orbital differences"; fail=1; fi
compare "dimer-charge terms with MODGRD=2: 4 processes in two groups against one" 1e-8 dc2_groups.g dc2.g
balanced "dimer-charge terms with MODGRD=2: G(2)" dc2.g
has dimchg_mp2 "THE DERIVATIVE OF THE DIMER-CHARGE TERMS (NBODY=-2) OF CORRELATED OR EXCITED PAIRS IS NOT PART OF KORVID"
if grep -q "no BSSE: G(" dimchg_mp2.out; then echo "FAIL: dimchg_mp2 printed a gradient"; fail=1; fi
has scc_maxit "did not converge in  1 iterations!"
has scc_maxit "Aborting due to an unrecoverable error."
has trimer3 "(1) MAXIMUM GRADIENT ="
has trimer3 "(2) MAXIMUM GRADIENT ="
balanced "dimer G(2)" dimer2.g
fmo_rows dimer2 1 >d1.g; balanced "dimer G(1)" d1.g
fmo_rows far_separated 2 >far_sep.g
compare "water and far neon, separated pair: G(2) against the water's gradient and zero" 1e-7 far_sep.g water.g

# The electrostatic-trimer option (IXESP=8192) on four waters with one trimer left out by
# RITRIM: its E(3) takes the pairs' density changes in the trimers' potentials, a term whose
# derivative, like every embedding term, the gradient without MODGRD=2 leaves out; so G(3) is
# that of the run without the option, and it meets the differences of the option's own E(3) as
# closely as that run meets its own.
water_e="O 8 -4.9 -3.1 0.8
H 1 -3.3 -4.0 0.6
H 1 -4.6 -1.4 0.2"
four=$(printf '%s\n' "$water_a" "$water_b" "$water_c" "$water_e")
est="NBODY=3 RESDIM=0 RITRIM(1)=0.8,0.8,0,0"
fmo estri "" "$est IXESP=8192" "1,1,1,2,2,2,3,3,3,4,4,4" "$four"
fmo noestri "" "$est" "1,1,1,2,2,2,3,3,3,4,4,4" "$four"
names=(estri noestri)
# The coordinate whose differences the option moves most (8e-5 against the plain run).
for s in p m; do
  d=$([ $s = p ] && echo 0.001 || echo -0.001)
  awk -v d="$d" '
    /^ \$FMOXYZ/ {print; on=1; n=0; next}
    on && /^ \$END/ {on=0}
    on {n++; if (n == 7) {$3 = sprintf("%.6f", $3 + d)}}
    {sub(/RUNTYP=GRADIENT/, "RUNTYP=ENERGY"); print}' estri.inp >"estri_$s.inp"
  names+=("estri_$s")
done
for d in "${names[@]}"; do deck_bg run "$d" 1; done
deck_wait
fmo_rows estri 3 >estri.g; fmo_rows noestri 3 >noestri.g
compare "electrostatic trimers: G(3) against the run without them" 1e-9 estri.g noestri.g
e3() { awk 'index($0, "Euncorr(3)=") {sub(/.*=/, ""); e = $1} END {print e}' "$1.out"; }
if ! python3 - "$(e3 estri)" "$(e3 noestri)" estri.g "$(e3 estri_p)" "$(e3 estri_m)" <<'PY'
import sys
e, e0 = float(sys.argv[1]), float(sys.argv[2])
g = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
worst = abs(g[6][0] - (float(sys.argv[4]) - float(sys.argv[5])) / 0.002)
# The option must change E(3) here (else the case shows nothing), and G(3) must meet its
# differences within the responses left out (found 5.9e-5; on six coordinates up to 1.9e-4,
# the run without the option 1.8e-4).
ok = abs(e - e0) > 1e-5 and worst <= 3e-4
if not ok:
    print(f"E(3) {e:.9f} against {e0:.9f}; |G(3) - difference| {worst:.2e}")
sys.exit(0 if ok else 1)
PY
then echo "FAIL: electrostatic trimers: G(3) against central differences of their E(3)"; fail=1; fi

# Central differences of E(2) for a separated pair.
water_d="O 8 0.3 -12.45 0.5
H 1 0.0 -10.62 0.15
H 1 0.2 -12.95 2.05"
fmo sep "" "" "1,1,1,2,2,2" "$water_a" "$water_d"
fmo sep_noes "" "IXESP=32" "1,1,1,2,2,2" "$water_a" "$water_d"
cp sep.inp sep_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' sep_groups.inp
run sep 1; run sep_noes 1; run sep_groups 4
fmo_rows sep_groups 2 >sep_groups.g
if ! grep -q " S1 " sep.out; then echo "FAIL: sep: the pair is not a separated one"; fail=1; fi
fmo_rows sep 2 >sep.g; fmo_rows sep_noes 2 >sep_noes.g
compare "separated pair G(2): 4 processes in two groups against one" 1e-8 sep_groups.g sep.g
for c in "1 2" "4 2" "5 2"; do
  set -- $c
  for s in p m; do
    d=$([ $s = p ] && echo 0.001 || echo -0.001)
    awk -v a="$1" -v k="$2" -v d="$d" '
      /^ \$FMOXYZ/ {print; on=1; n=0; next}
      on && /^ \$END/ {on=0}
      on {n++; if (n == a) {$(k + 2) = sprintf("%.6f", $(k + 2) + d)}}
      {sub(/RUNTYP=GRADIENT/, "RUNTYP=ENERGY"); print}' sep.inp >sep_$s.inp
    run sep_$s 1
  done
  ep=$(awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); e=$1} END {print e}' sep_p.out)
  em=$(awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); e=$1} END {print e}' sep_m.out)
  ga=$(awk -v a="$1" -v k="$2" 'NR == a {print $k}' sep.g)
  gn=$(awk -v a="$1" -v k="$2" 'NR == a {print $k}' sep_noes.g)
  if ! awk -v ep="$ep" -v em="$em" -v ga="$ga" -v gn="$gn" -v num="$num" 'BEGIN {
      if (ep !~ num || em !~ num || ga !~ num || gn !~ num) exit 1
      fd = (ep - em) / 0.002; a = ga - fd; if (a < 0) a = -a; n = gn - fd; if (n < 0) n = -n
      if (a <= 1e-4 && n > 4e-4) exit 0
      printf "difference %.8f, G(2) %.8f, without the pair'"'"'s term %.8f\n", fd, ga, gn; exit 1 }'
  then echo "FAIL: sep: atom $1 component $2 against central differences"; fail=1; fi
done
has dimer_opt "EQUILIBRIUM GEOMETRY LOCATED"
has dimer2_opt "EQUILIBRIUM GEOMETRY LOCATED"
has dimer2_opt "Copied FMO -> KORVID"
points=$(grep -c "BEGINNING GEOMETRY SEARCH POINT" dimer2_opt.out)
calls=$(grep -c "Copied KORVID -> FMO" dimer2_opt.out)
if [ "$points" -lt 2 ] || [ "$points" != "$calls" ]; then
  echo "FAIL: dimer2_opt: $points search points, $calls calls of the fragment driver"; fail=1
fi
eplain=$(awk '/FINAL RHF ENERGY IS/ {e=$5} END {print e}' dimer_opt.out)
efmo=$(awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); e=$1} END {print e}' dimer2_opt.out)
if ! awk -v a="${efmo:-nan}" -v b="${eplain:-nan}" -v num="$num" \
     'BEGIN { if (a !~ num || b !~ num) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= 1e-7) }'; then
  echo "FAIL: dimer2_opt ends at $efmo, the plain optimisation at $eplain"; fail=1
fi
# The gradient restart.
water_e="O 8 0.3 12.45 0.5
H 1 0.0 10.62 0.15
H 1 0.2 12.95 2.05"
fmo rst_a "" "" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_e"
sed -i 's/^ \$FMO / $FMOPRP IREST=1024 $END\n $FMO /' rst_a.inp
mkdir -p keep
KORVID_SCRATCH=$PWD/keep run rst_a 1
punched() {  # the energy groups of a punch file, its orbital groups left out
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
punched rst_a.dat >rst_a.pun
{ sed 's/IREST=1024/IREST=1028/' rst_a.inp; cat rst_a.pun; } >rst_b.inp
{ sed 's/IREST=1024/IREST=4/' rst_a.inp; cat rst_a.pun; } >rst_c.inp
sed -E '/^ +2 +1 +1 /d' rst_b.inp >rst_d.inp
sed 's/IREST=1028/IREST=1027/' rst_b.inp >rst_e.inp
sed 's/IREST=4 /IREST=3 /' rst_c.inp >rst_f.inp
for r in rst_b rst_c rst_d rst_e rst_f; do cp keep/rst_a.F38 keep/$r.F38; cp keep/rst_a.F40 keep/$r.F40; done
KORVID_SCRATCH=$PWD/keep run rst_b 1
KORVID_SCRATCH=$PWD/keep run rst_c 1 may_stop
KORVID_SCRATCH=$PWD/keep run rst_d 1 may_stop
KORVID_SCRATCH=$PWD/keep run rst_e 1
KORVID_SCRATCH=$PWD/keep run rst_f 1 may_stop
if [ "$(grep -c ' S1 ' rst_a.out)" != 2 ]; then echo "FAIL: rst_a: not two separated pairs"; fail=1; fi
has rst_b "Gradient restart is successful!"
if grep -q "Running RHF" rst_b.out; then echo "FAIL: rst_b ran an SCF"; fail=1; fi
fmo_rows rst_a 2 >rst_a.g; fmo_rows rst_b 2 >rst_b.g
compare "gradient restart: G(2) of the resumed run" 1e-9 rst_b.g rst_a.g
fmo_rows rst_e 2 >rst_e.g
compare "gradient restart computing every pair again: G(2)" 5e-8 rst_e.g rst_a.g
has rst_c "To restart gradient from dimers, add 1024 to irest"
has rst_f "To restart gradient from dimers, add 1024 to irest"
has rst_d "is in the gradient restart file but not in \$FMOEND."
if grep -q "no BSSE: G(2)" rst_c.out rst_d.out; then echo "FAIL: a refused restart printed a gradient"; fail=1; fi
# The gradient restart from the trimers.
fmo rt_a "" "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
sed -i 's/^ \$FMO / $FMOPRP IREST=1024 $END\n $FMO /' rt_a.inp
KORVID_SCRATCH=$PWD/keep run rt_a 1
punched rt_a.dat >rt_a.pun
{ sed 's/IREST=1024/IREST=1033/' rt_a.inp; cat rt_a.pun; } >rt_b.inp
awk '/^ \$FMOENT/ {t=1} t && /^ +3 +2 +1 / {next} /^ \$END/ {t=0} {print}' rt_b.inp >rt_c.inp
{ sed 's/IREST=1024/IREST=1028/' rt_a.inp; cat rt_a.pun; } >rt_d.inp
for r in rt_b rt_c rt_d; do cp keep/rt_a.F38 keep/$r.F38; cp keep/rt_a.F40 keep/$r.F40; done
KORVID_SCRATCH=$PWD/keep run rt_b 1
KORVID_SCRATCH=$PWD/keep run rt_c 1 may_stop
KORVID_SCRATCH=$PWD/keep run rt_d 1
if cmp -s rt_b.inp rt_c.inp; then echo "FAIL: rt_c: the trimer line was not taken out"; fail=1; fi
has rt_b "Gradient restart is successful!"
if grep -q "Running RHF" rt_b.out; then echo "FAIL: rt_b ran an SCF"; fail=1; fi
for n in 2 3; do
  fmo_rows rt_a $n >rt_a.$n; fmo_rows rt_b $n >rt_b.$n; fmo_rows rt_d $n >rt_d.$n
  compare "gradient restart from the trimers: G($n) of the resumed run" 1e-9 rt_b.$n rt_a.$n
done
compare "gradient restart from the pairs of a three-body run: G(3)" 5e-8 rt_d.3 rt_a.3
has rt_c "is in the gradient restart file but not in \$FMOENT."
if grep -q "no BSSE: G(" rt_c.out; then echo "FAIL: rt_c printed a gradient"; fail=1; fi
fmo rt_ga "" "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,2,2,2,3,3,3,4,4,4" "$water_a" "$water_b" "$water_c" "$water_e"
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMOPRP IREST=1024 $END\n $FMO /' rt_ga.inp
KORVID_SCRATCH=$PWD/keep run rt_ga 4
# Each group's master punches the n-mers its group ran: one $FMOENM, $FMOEND and $FMOENT of all.
merged() {
  python3 - "$@" <<'PY'
import re, sys
groups = {" $FMOENM": [], " $FMOEND": [], " $FMOENT": []}
for f in sys.argv[1:]:
    grp, vec = None, False
    for l in open(f):
        l = l.rstrip("\n")
        if l.startswith(" $VEC"):
            vec = True
        elif vec:
            vec = not l.startswith(" $END")
        elif l[:8] in groups:
            grp = l[:8]
        elif grp and l.startswith(" $END"):
            grp = None
        elif grp and re.match(r"^ +\d+ +\d+ ", l):
            groups[grp].append(l)
for g, lines in groups.items():
    print(g)
    print("\n".join(lines))
    print(" $END")
PY
}
{ sed 's/IREST=1024/IREST=1033/' rt_ga.inp; merged rt_ga.dat rt_ga.dat.0*; } >rt_gb.inp
for f in keep/rt_ga.F*; do cp "$f" "keep/rt_gb.${f#keep/rt_ga.}"; done
KORVID_SCRATCH=$PWD/keep run rt_gb 4
if [ "$(awk '/^ \$FMOENT/ {t=1; next} /^ \$END/ {t=0} t' rt_gb.inp | wc -l)" != 4 ]; then
  echo "FAIL: rt_gb: not the four trimers in \$FMOENT"; fail=1
fi
if [ "$(grep -c '^ \$FMOENT' rt_ga.dat)" != 1 ] || ! ls rt_ga.dat.0* >/dev/null 2>&1; then
  echo "FAIL: rt_ga: no second group's punch file"; fail=1
fi
if grep -q "Running RHF" rt_gb.out; then echo "FAIL: rt_gb ran an SCF"; fail=1; fi
fmo_rows rt_ga 3 >rt_ga.3; fmo_rows rt_gb 3 >rt_gb.3
compare "gradient restart from the trimers in groups: G(3)" 1e-9 rt_gb.3 rt_ga.3

# Counterpoise: the ghost-basis steps after each pair leave the gradient as it was.
for b in 1 2 3; do fmo cp$b "" "NBSSE=$b RESDIM=0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"; done
cp cp1.inp cp1_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' cp1_groups.inp
runtyp=OPTIMIZE fmo cp_opt "" "NBSSE=1 RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo cp1_rst " \$FMOPRP IREST=1024 \$END" "NBSSE=1 RESDIM=0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
for d in cp1 cp2 cp3 cp1_rst; do deck_bg run $d 1; done
deck_wait
run cp1_groups 4; run cp_opt 1 may_stop
has cp1_rst "Updated gradient restart file."
for d in cp1 cp2 cp3 cp1_groups cp1_rst; do
  has $d "with    BSSE correction:"
  fmo_rows $d 2 >$d.g
  compare "counterpoise ($d): G(2) against the run without" 1e-8 $d.g t1.2
done
has cp_opt "A GEOMETRY SEARCH OF AN FMO RUN WITH COUNTERPOISE (NBSSE) IS NOT PART OF KORVID"
grep -q "Euncorr(1)=" cp_opt.out && { echo "FAIL: cp_opt computed the fragments"; fail=1; }
exit $fail
