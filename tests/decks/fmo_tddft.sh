#!/usr/bin/env bash
# fmo_tddft.sh ROOT BUILD: FMO-TDDFT (B3LYP, 6-31G, bohr, $SCF CONV=1.0E-09, NSTATE=3 or 6; a 48x110
# grid, the default one for the three fragments) against identities with korvid's own plain TDDFT
# runs of the same atoms on the same grid (no packaged program runs FMO):
# - a water with a neon 30 bohr away, RESDIM=0 (the pair computed with TDDFT), IEXCIT(1)=1,2:
#   the excited monomer's states are those of the plain water deck (1e-5 eV, from the F12.6 state
#   lines), the pair shifts every state by less than 1e-5 eV (its dEIJ lines), so both summary
#   levels give the plain water's energies (to their F8.3 print); monomer state s is matched to
#   dimer state s; 4 processes and 4 in two groups print the same summaries and pair lines;
#   the same with the water as fragment 2 and IEXCIT(1)=2, also in two groups, and with the
#   orbital (IEXCIT(4)=1) and the state-by-state (IEXCIT(4)=0) matching;
# - with IEXCIT(2)=1 only the FMO1 summary is printed and the pair runs without TDDFT;
# - two waters (RESDIM=0: the pair has no environment, so its TDDFT is the plain dimer's):
#   every FMO2 state energy (the monomer's state plus its pair shift) is the energy of the plain
#   dimer state it was matched to (1e-5 eV), and the summary prints it (F8.3); the monomer's first
#   state differs from the free water's (the embedding moves it); 4 processes in two groups agree;
# - two waters in two layers (1,2) with B3LYP and TDDFT in both, the excited one in layer 2:
#   layer 2 computes its states again, equal to those of the one-layer run (the same method; to
#   their F8.3 print), and 2 processes and 4 in two groups print the one-process summaries;
# - the stops: TDDFT with no IEXCIT(1) ("TDDFT fragment undefined in iexcit."), NBODY=3
#   ("FMO3-TDDFT is not implemented."), TDHF without kept orbitals (MODORB=0, the default without
#   DFT) at the pair's matching ("FMO-TD CALCULATION REQUIRES MODORB>0, STOP"; with MODORB=3 the
#   TDHF water's states are the plain TDHF water's at both levels, 1e-5 eV), and RESDIM below
#   RCORSD ("Invalid rcorsd and resdim", as for the other correlated methods);
# - counterpoise with the excited state at the first level (IEXCIT(2)=1): two waters, NBSSE=1 with
#   IEXCIT(3)=1 (also 4 processes in two groups) and NBSSE=3: every pair is a ground-state pair,
#   so the corrections of both totals are those of the FMO2-B3LYP run with the same NBSSE (1e-8)
#   and the FMO1 states those of the run without NBSSE; with IEXCIT(2)=2 the run stops.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmotd
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
neon="Ne 10 0.0 0.0 30.0"

top() {  # top CONTRL-WORDS NSTATE
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $1 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$TDDFT NSTATE=$2 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME NSTATE ATOMS...
  local name=$1 ns=$2; shift 2
  { top "DFTTYP=B3LYP TDDFT=EXCITE" "$ns"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS NSTATE FMO-WORDS INDAT ATOMS...
  local name=$1 contrl=$2 ns=$3 words=$4 indat=$5; shift 5
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "$contrl" "$ns"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\nNe 10\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME [NPROC] [may_stop]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; return 1
  fi
}
# run NAME ... & pids+=($!); then waitall: waits for each run, one that failed sets fail (a failure
# inside a background run cannot set fail by itself).
pids=()
waitall() { local p; for p in "${pids[@]}"; do wait "$p" || fail=1; done; pids=(); }
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
hasnt() { ! grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 prints [$2]"; fail=1; }; }
# The state energies (eV) of the first TDDFT printout of a run (in an FMO run: the excited monomer).
states() { awk '/STATE #/ { if ($NF == "EV") print $(NF-1); else print $NF } /SUMMARY OF TDDFT RESULTS/ {exit}' "$1.out"; }
# The pair lines' shifts (eV), the matches (monomer state, dimer state) and the summary rows.
shifts() { awk '/ IST=/ {sub(/.*dEIJ=/, ""); print $1}' "$1.out"; }
matches() { awk '/Monomer state/ && /matched to dimer state/ {print $3, $NF}' "$1.out"; }
fmo1() { awk '/SUMMARY OF FMO1-TDDFT/ {on=1} on && /^ +[0-9]+ +[0-9.]+ +-?[0-9.]+ / {print $2} /SUMMARY OF FMO2/ {exit}' "$1.out"; }
fmo2() { awk '/EXCITATION ENERGY =/ {print $7}' "$1.out"; }
# The summary's headings, state rows and fragment rows (other processes' timing lines may fall
# between them).
summary() {
  awk '/RESULTS OF FMO-TDDFT/ {on=1} /Done with FMO properties/ {exit}
       on && (/SUMMARY OF FMO|EXCITATION ENERGY =/ || /^ +[0-9]+ +[0-9]+\.[0-9]+ / || /^ +[0-9]+ [A-Za-z]/) {print}' "$1.out"
}
# same_summary A B: the two runs' summaries and pair lines agree, word by word, numbers to one unit
# of their last printed digit (a zero may print with either sign).
same_summary() {
  python3 - "$(summary "$1"; shifts "$1")" "$(summary "$2"; shifts "$2")" <<'EOF'
import sys
a, b = (v.split() for v in sys.argv[1:3])
def same(x, y):
    try:
        return abs(float(x) - float(y)) <= 1.01 * 10 ** -(len(x.split(".")[1]) if "." in x else 0)
    except ValueError:
        return x == y
sys.exit(0 if a and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b)) else 1)
EOF
}

plain water 3 "$water_a"
plain dimer 6 "$water_a" "$water_b"
cp dimer.inp dimer_c.inp
fmo w_ne "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2 RESDIM=0" "1,1,1,2" "$water_a" "$neon"
cp w_ne.inp w_ne_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' w_ne.inp >w_ne_groups.inp
fmo ne_w "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=2,2 RESDIM=0" "1,2,2,2" "$neon" "$water_a"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' ne_w.inp >ne_w_groups.inp
for m in 0 1; do
  fmo w_ne_m$m "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2,0,$m RESDIM=0" "1,1,1,2" "$water_a" "$neon"
done
fmo w_ne1 "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,1 RESDIM=0" "1,1,1,2" "$water_a" "$neon"
fmo w_w "DFTTYP=B3LYP TDDFT=EXCITE" 6 "IEXCIT(1)=1,2 RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' w_w.inp >w_w_groups.inp
# Two layers (1,2) with B3LYP and TDDFT in both, the excited water in layer 2, and the same
# water excited in one layer.
fmo w_w2l "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=2,2 RESDIM=0 NLAYER=2 LAYER(1)=1,2
   DFTTYP(1)=B3LYP,B3LYP TDDFT(1)=EXCITE,EXCITE" "1,1,1,2,2,2" "$water_a" "$water_b"
sed -i 's/^Ne 10$/Ne 10\nH-2 1\nO-2 8/' w_w2l.inp
cp w_w2l.inp w_w2l_np2.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' w_w2l.inp >w_w2l_groups.inp
fmo w_w_x2 "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=2,2 RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo w_w_ne0 "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2 RESDIM=0" "1,1,1,2,2,2,3" "$water_a" "$water_b" "$neon"
fmo w_w_ne1 "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2,1 RESDIM=0" "1,1,1,2,2,2,3" "$water_a" "$water_b" "$neon"
for n in 1 3; do
  x=$([ $n = 1 ] && echo "1,1,1" || echo "1")
  fmo cp$n "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=$x RESDIM=0 NBSSE=$n" "1,1,1,2,2,2" "$water_a" "$water_b"
  fmo cp${n}_dft "DFTTYP=B3LYP" 3 "RESDIM=0 NBSSE=$n" "1,1,1,2,2,2" "$water_a" "$water_b"
done
fmo cp0 "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,1,1 RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' cp1.inp >cp1_groups.inp
fmo cp_exc "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2 RESDIM=0 NBSSE=1" "1,1,1,2,2,2" "$water_a" "$water_b"
plain neon 3 "$neon"
sed -i 's/ TDDFT=EXCITE//' neon.inp
fmo no_frag "DFTTYP=B3LYP TDDFT=EXCITE" 3 "RESDIM=0" "1,1,1,2" "$water_a" "$neon"
fmo fmo3 "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2 NBODY=3 RESDIM=0" "1,1,1,2,2,2,3" "$water_a" "$water_b" "$neon"
fmo resdim "DFTTYP=B3LYP TDDFT=EXCITE" 3 "IEXCIT(1)=1,2 RESDIM=1.0" "1,1,1,2" "$water_a" "$neon"
fmo tdhf "TDDFT=EXCITE" 3 "IEXCIT(1)=1,2 RESDIM=0" "1,1,1,2" "$water_a" "$neon"
sed 's/^ \$SCF/ $FMOPRP MODORB=3 $END\n $SCF/' tdhf.inp >tdhf_kept.inp
sed 's/DFTTYP=B3LYP //' water.inp >water_tdhf.inp
# On a 48x110 grid every run but the three-fragment ones and the plain dimer and neon they are
# held against: the far pairs' -1e-8 of the ground total need the default grid (on 48x110 the
# check came out -2.2e-9, on 64x194 6.9e-7). The two waters are held against the plain dimer on
# the coarse grid (dimer_c).
for d in water dimer_c w_ne w_ne_np4 w_ne_groups ne_w ne_w_groups w_ne_m0 w_ne_m1 w_ne1 w_w w_w_groups \
  cp1 cp1_dft cp3 cp3_dft cp0 cp1_groups w_w2l w_w2l_np2 w_w2l_groups w_w_x2; do
  sed -i 's/^ \$TDDFT/ $DFT NRAD=48 NLEB=110 $END\n&/' $d.inp
done

run water 1 & pids+=($!); run dimer 1 & pids+=($!); run dimer_c 1 & pids+=($!); run w_ne 1 & pids+=($!)
run w_ne1 1 & pids+=($!)
waitall
run w_ne_np4 4 & pids+=($!); run w_ne_groups 4 & pids+=($!); run ne_w 1 & pids+=($!)
waitall
run w_w 1 & pids+=($!); run w_w_groups 4 & pids+=($!); run ne_w_groups 4 & pids+=($!); run tdhf_kept 1 & pids+=($!); run water_tdhf 1 & pids+=($!)
waitall
run w_ne_m0 1 & pids+=($!); run w_ne_m1 1 & pids+=($!); run w_w_ne0 1 & pids+=($!); run w_w_ne1 1 & pids+=($!); run neon 1 & pids+=($!)
waitall
run cp1 1 & pids+=($!); run cp1_dft 1 & pids+=($!); run cp3 1 & pids+=($!); run cp3_dft 1 & pids+=($!); run cp0 1 & pids+=($!)
waitall
run cp1_groups 4 & pids+=($!); run cp_exc 1 may_stop & pids+=($!)
waitall
run w_w2l 1 & pids+=($!); run w_w_x2 1 & pids+=($!); run w_w2l_np2 2 & pids+=($!)
waitall
run w_w2l_groups 4 & pids+=($!)
waitall
run no_frag 1 may_stop & pids+=($!); run fmo3 1 may_stop & pids+=($!); run tdhf 1 may_stop & pids+=($!); run resdim 1 may_stop & pids+=($!)
waitall

python3 - "$(states water)" "$(states w_ne)" "$(shifts w_ne)" "$(fmo1 w_ne)" "$(fmo2 w_ne)" "$(matches w_ne)" <<'EOF' || { echo "FAIL: water with a far neon"; fail=1; }
import sys
# The state lines print hartree times 27.21138386, the pair lines and the summary times 27.212:
# everything is compared in hartree.
H, F = 27.21138386, 27.212
plain, mono, shifts, s1, s2, match = (a.split() for a in sys.argv[1:7])
plain, mono = ([float(x) / H for x in v] for v in (plain, mono))
shifts, s1, s2 = ([float(x) / F for x in v] for v in (shifts, s1, s2))
bad = len(plain) != 3 or len(mono) != 3 or len(shifts) != 3 or len(s1) != 3 or len(s2) != 3
for a, b in zip(plain, mono):
    bad |= abs(a - b) > 1e-5 / H
for d in shifts:
    bad |= abs(d) > 1e-5 / H
for a, x, y in zip(plain, s1, s2):
    bad |= abs(a - x) > 5.1e-4 / F or abs(a - y) > 5.1e-4 / F
bad |= match != ["1", "1", "2", "2", "3", "3"]
if bad:
    print("plain", plain, "monomer", mono, "shifts", shifts, "FMO1", s1, "FMO2", s2, "matches", match, "(hartree)")
sys.exit(1 if bad else 0)
EOF
for v in np4 groups; do
  if ! same_summary w_ne w_ne_$v; then
    echo "FAIL: w_ne_$v summary differs from one process"; diff <(summary w_ne) <(summary w_ne_$v) | head; fail=1
  fi
done
has w_ne "Excited fragment:             1"
# The other two matching schemes: by the orbitals of the largest amplitudes (1) and state by state
# (0, no matching printed) give the same states here.
for m in 0 1; do
  if [ "$(fmo2 w_ne)" != "$(fmo2 w_ne_m$m)" ] || [ "$(shifts w_ne)" != "$(shifts w_ne_m$m)" ]; then
    echo "FAIL: w_ne_m$m (IEXCIT(4)=$m) differs from the vector matching"; fail=1
  fi
done
[ "$(matches w_ne_m1)" = "$(matches w_ne)" ] || { echo "FAIL: w_ne_m1 matches [$(matches w_ne_m1)]"; fail=1; }
has w_ne_m1 "Dimer -> monomer excitation matching..."
hasnt w_ne_m0 "Dimer -> monomer excitation matching..."
# The water as fragment 2 (the pair's first fragment): the same states, matches and shifts.
if [ "$(states w_ne)" != "$(states ne_w)" ] || [ "$(matches w_ne)" != "$(matches ne_w)" ] ||
   [ "$(fmo2 w_ne)" != "$(fmo2 ne_w)" ] || [ -z "$(shifts ne_w)" ]; then
  echo "FAIL: ne_w (the excited water as fragment 2) differs from w_ne"; fail=1
fi
has ne_w "     2 frg00002   0.000    100.0        7.819"
# In two groups the monomers and the pair are dealt to the groups in turn.
if ! same_summary ne_w ne_w_groups; then
  echo "FAIL: ne_w_groups summary differs from one process"; diff <(summary ne_w) <(summary ne_w_groups) | head; fail=1
fi
has w_ne " RHF      dimer    2    1, LL1=  22 (MP0, CC=NONE    , CI=NONE    , TD=EXCITE  )."
has w_ne1 " RHF      dimer    2    1, LL1=  22 (MP0, CC=NONE    , CI=NONE    , TD=NONE    )."
has w_ne1 "No electron correlation for the dimer    2    1"
has w_ne1 "SUMMARY OF FMO1-TDDFT RESULTS"
hasnt w_ne1 "SUMMARY OF FMO2-TDDFT RESULTS"
hasnt w_ne1 " IST="
if [ "$(fmo1 w_ne)" != "$(fmo1 w_ne1)" ]; then echo "FAIL: w_ne1 FMO1 states differ from w_ne"; fail=1; fi

python3 - "$(states water)" "$(states dimer_c)" "$(states w_w)" "$(shifts w_w)" "$(matches w_w)" "$(fmo2 w_w)" <<'EOF' || { echo "FAIL: two waters"; fail=1; }
import sys
H, F = 27.21138386, 27.212
free, dimer, mono, shifts, match, s2 = (a.split() for a in sys.argv[1:7])
free, dimer, mono = ([float(x) / H for x in v] for v in (free, dimer, mono))
shifts, s2 = ([float(x) / F for x in v] for v in (shifts, s2))
pairs = [(int(match[2 * q]), int(match[2 * q + 1])) for q in range(len(match) // 2)]
bad = len(dimer) != 6 or len(mono) != 6 or len(shifts) != 6 or len(pairs) != 6 or len(s2) != 6
bad |= [s for s, _ in pairs] != list(range(1, 7))
for (s, t), d in zip(pairs, shifts):
    e = mono[s - 1] + d
    bad |= abs(e - dimer[t - 1]) > 1e-5 / H or abs(e - s2[s - 1]) > 5.1e-4 / F
# The embedding moves the monomer's states: a check that would pass on a free water would not show it.
bad |= abs(mono[0] - free[0]) < 0.05 / H
# Monomer and pair differ: a shift of zero everywhere would mean the pair was not computed.
bad |= max(abs(d) for d in shifts) < 0.01 / F
if bad:
    print("dimer", dimer, "monomer", mono, "shifts", shifts, "matches", pairs, "FMO2", s2, "(hartree)")
sys.exit(1 if bad else 0)
EOF
if ! same_summary w_w w_w_groups; then
  echo "FAIL: w_w_groups summary differs from one process"; diff <(summary w_w) <(summary w_w_groups) | head; fail=1
fi
# Two layers with TDDFT in both: layer 2 computes the excited water's states again, in the field
# of the other water's layer-1 density, which is the one-layer run's (the same method): its FMO1
# states are those of the one-layer run. On 2 processes, and in two groups (the second computes the
# water in layer 1, the first in layer 2), the summaries are the one-process ones; the states of
# layer 2 were added to those that layer 1 had left on every process (twice and four times the
# energies).
[ -n "$(fmo1 w_w2l)" ] && [ "$(fmo1 w_w2l)" = "$(fmo1 w_w_x2)" ] ||
  { echo "FAIL: w_w2l FMO1 states [$(fmo1 w_w2l)], one layer [$(fmo1 w_w_x2)]"; fail=1; }
for v in np2 groups; do
  if ! same_summary w_w2l w_w2l_$v; then
    echo "FAIL: w_w2l_$v summary differs from one process"; diff <(summary w_w2l) <(summary w_w2l_$v) | head; fail=1
  fi
done

# Three fragments, the neon 30 bohr away. IEXCIT(3)=1: the totals carry the excited fragment's
# state energy; the ground-state total is the plain dimer's B3LYP energy plus the neon's (3e-8:
# the two water-neon pairs at 30 bohr add -1e-8 each) and the excitation total at two bodies is
# the plain dimer's first state (1e-5 eV), at one body the excited monomer's first state.
# IEXCIT(3)=0: no one-body level, the pair without the excited fragment is not computed and
# counts as diverged; its row holds 0, so the two-body sum is that of the IEXCIT(3)=1 run less
# its one-body sum and that pair's energy (1e-8); the other pairs are those of that run.
final() { awk '/FINAL R-B3LYP ENERGY IS/ {print $5; exit}' "$1.out"; }
totals() { awk '/Total energy of the molecule: E/ {print $NF}' "$1.out"; }
rows() { awk '/^ +[0-9]+ +[0-9]+ [CN][0-9] / {print $1, $2, $7}' "$1.out"; }
hasnt w_w "One-body FMO properties."
hasnt w_w_ne0 "One-body FMO properties."
hasnt w_w_ne0 "dimer    3    2, LL1="
has w_w_ne0 "     1 of 2-body energies diverged!!!"
has w_w_ne0 "Total energy of the molecule: Eexc   (2)="
has w_w_ne1 "Total energy of the molecule: Eground(1)="
has w_w_ne1 "Other properties correspond to   correlated wavefunction."
hasnt w_w_ne1 "diverged"
python3 - "$(final dimer) $(final neon)" "$(states dimer)" "$(states w_w_ne1)" "$(totals w_w_ne1)" "$(totals w_w_ne0)" \
  "$(rows w_w_ne1)" "$(rows w_w_ne0)" <<'EOF' || { echo "FAIL: three fragments"; fail=1; }
import sys
H = 27.21138386
plain = [float(x) for x in sys.argv[1].split()]
dimer, mono = (float(v.split()[0]) / H for v in sys.argv[2:4])
t1, t0 = ([float(x) for x in v.split()] for v in sys.argv[4:6])
r1, r0 = (v.split() for v in sys.argv[6:8])
bad = len(plain) != 2 or len(t1) != 6 or len(t0) != 3 or len(r1) != 9 or len(r0) != 9
if not bad:
    exc1, gnd1, ex1, exc2, gnd2, ex2 = t1
    bad |= abs(gnd2 - sum(plain)) > 3e-8 or abs(ex2 - dimer) > 1e-5 / H or abs(ex1 - mono) > 1e-5 / H
    bad |= abs(exc2 - gnd2 - ex2) > 2e-9 or abs(exc1 - gnd1 - ex1) > 2e-9
    p1 = {(r1[i], r1[i + 1]): float(r1[i + 2]) for i in range(0, 9, 3)}
    p0 = {(r0[i], r0[i + 1]): float(r0[i + 2]) for i in range(0, 9, 3)}
    bad |= p0[("3", "2")] != 0.0 or p0[("2", "1")] != p1[("2", "1")] or p0[("3", "1")] != p1[("3", "1")]
    bad |= abs(t0[0] - (exc2 - exc1 - p1[("3", "2")])) > 1e-8
if bad:
    print("plain", plain, "dimer state", dimer, "monomer state", mono, "IEXCIT(3)=1", t1, r1, "IEXCIT(3)=0", t0, r0)
sys.exit(1 if bad else 0)
EOF

# TDHF with the orbitals kept: the monomer's and both summaries' states are the plain water's.
python3 - "$(states water_tdhf)" "$(states tdhf_kept)" "$(shifts tdhf_kept)" "$(fmo2 tdhf_kept)" <<'EOF' || { echo "FAIL: FMO-TDHF"; fail=1; }
import sys
H, F = 27.21138386, 27.212
plain, mono = ([float(x) / H for x in v.split()] for v in sys.argv[1:3])
shifts, s2 = ([float(x) / F for x in v.split()] for v in sys.argv[3:5])
bad = len(plain) != 3 or len(mono) != 3 or len(shifts) != 3 or len(s2) != 3
bad = bad or any(abs(a - b) > 1e-5 / H for a, b in zip(plain, mono)) or any(abs(d) > 1e-5 / H for d in shifts)
bad = bad or any(abs(a - b) > 5.1e-4 / F for a, b in zip(plain, s2))
if bad:
    print("plain", plain, "monomer", mono, "shifts", shifts, "FMO2", s2, "(hartree)")
sys.exit(1 if bad else 0)
EOF
# Counterpoise: the totals without and with the correction, in print order (excited, then ground).
bsse() { awk '/with(out| ) +BSSE correction: +-?[0-9]/ {print $NF}' "$1.out"; }
python3 - "$(bsse cp1)" "$(bsse cp1_dft)" "$(bsse cp3)" "$(bsse cp3_dft)" "$(bsse cp1_groups)" \
  "$(fmo1 cp1) | $(fmo1 cp3) | $(fmo1 cp0)" <<'EOF' || { echo "FAIL: counterpoise with IEXCIT(2)=1"; fail=1; }
import sys
t1, d1, t3, d3, g1 = ([float(x) for x in v.split()] for v in sys.argv[1:6])
s1, s3, s0 = (v.split() for v in sys.argv[6].split("|"))
bad = len(t1) != 4 or len(d1) != 2 or len(t3) != 4 or len(d3) != 2 or len(g1) != 4 or len(s0) != 3
if not bad:
    b1, b3 = d1[1] - d1[0], d3[1] - d3[0]
    # Corrections of a few mEh, NBSSE=3 differing from NBSSE=1: equal zeros would pass otherwise.
    bad |= b1 < 1e-3 or abs(b3 - b1) < 1e-4
    bad |= abs(t1[1] - t1[0] - b1) > 1e-8 or abs(t1[3] - t1[2] - b1) > 1e-8
    bad |= abs(t1[2] - d1[0]) > 1e-8 or abs(t1[3] - d1[1]) > 1e-8
    bad |= abs(t3[1] - t3[0] - b3) > 1e-8 or abs(t3[3] - t3[2] - b3) > 1e-8
    bad |= any(abs(x - y) > 1e-9 for x, y in zip(t1, g1))
    bad |= s1 != s0 or s3 != s0
if bad:
    print("NBSSE=1", t1, "DFT", d1, "NBSSE=3", t3, "DFT", d3, "groups", g1, "FMO1", s1, s3, s0)
sys.exit(1 if bad else 0)
EOF
has cp_exc " COUNTERPOISE (NBSSE) OF EXCITED PAIRS (IEXCIT(2) ABOVE 1) IN AN FMO-TDDFT RUN IS NOT PART OF KORVID:"
has cp_exc " ITS STEPS WOULD EXCITE BOTH MONOMERS IN THE PAIR'S BASIS. RUN THE PAIRS IN THEIR GROUND STATE"
has cp_exc "TERMINATED -ABNORMALLY-"
hasnt cp_exc "Successfully finished FMO calculation."
has no_frag "TDDFT fragment undefined in iexcit."
has fmo3 "FMO3-TDDFT is not implemented."
has tdhf "FMO-TD CALCULATION REQUIRES MODORB>0, STOP"
# Excited states are a correlated method: pairs beyond RESDIM but within RCORSD would lose them.
has resdim "Invalid rcorsd and resdim"
for d in no_frag fmo3 tdhf resdim; do
  hasnt $d "Successfully finished FMO calculation."
done

[ $fail -eq 0 ] && echo "fmo_tddft: all checks passed"
exit $fail
