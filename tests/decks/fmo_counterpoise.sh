#!/usr/bin/env bash
# fmo_counterpoise.sh ROOT BUILD: the counterpoise-corrected FMO2-RHF totals and the dimer restart
# group of the punch file, against identities with plain runs (STO-3G, bohr, $SCF CONV=1.0E-09;
# a ghost atom of a plain run is its element with a negative charge: its basis, no nucleus):
# - the water dimer in two fragments (RESDIM=0), NBSSE=1: the pair has no environment, so
#   E(2) without the correction is the RHF energy of the dimer and E(2) with it less E(1) is the
#   dimer's energy less both waters in the dimer's basis;
# - the same with NBSSE=3: the correction is what each water loses alone against the same water in
#   the dimer's basis, and the free monomer SCFs are printed;
# - water and neon 37 bohr apart as an SCF pair (RESDIM=0), NBSSE 1, 2 and 3: the neon's functions
#   are too far to lower the water (and the water's the neon), so the correction vanishes;
# - the water trimer with NBSSE=1 on 1 process and on 4 processes in two groups: the same totals;
# - a cut bond with NBSSE stops;
# - FMO2-MP2 (6-31G, default frozen core; the plain runs' ghost atoms keep no core either): the two
#   waters (RESDIM=0) with NBSSE=1: Ecorr(2) without the correction is the dimer's MP2 energy, with
#   it less Ecorr(1) the dimer's MP2 energy less both waters' in the dimer's basis, and the
#   Euncorr lines the same of RHF; with NBSSE=3 the correction is what each water's MP2 energy
#   loses alone against the dimer's basis (RHF for the Euncorr lines), the free monomers run MP2;
# - the water trimer in FMO2-MP2 with RCORSD=1, NBSSE 1, 2 and 3: the pair 3-1 (R=1.07) is left
#   uncorrelated and its row is that of the FMO2-RHF run (with NBSSE=3 its correction measured
#   from the free monomers' RHF energies), the pairs 2-1 and 3-2 are of type C with a larger
#   correction, the corrected Euncorr(2) is the RHF run's (1e-8), and (NBSSE 1 and 3) 4 processes
#   in two groups give every total of one process (1e-9);
# - the same trimer with NBSSE=3 in two layers (layer 1 RHF, layer 2 MP2): every fragment in layer
#   2 gives the one-layer run's totals (1e-8; the free monomers of layer 2 computed with the MP2 of
#   their own electron count, not with the layer 1 RHF energies); fragment 1 alone in layer 1
#   gives the RHF run's rows for the pairs 2-1 and 3-1 (computed in layer 1, measured from the
#   free monomers of layer 1) and the MP2 run's row for the pair 3-2 (1e-8);
# - a counterpoise step whose SCF fails (FMO2-MP2 of the two waters, NBSSE=1, MCONV(5)=2: damping
#   alone, MAXIT=20, while the pair converges) leaves the pair without energy: the run says so,
#   counts the pair as diverged and hands on no total;
# - FMO2-CCSD(T) of the two waters with NBSSE=1: Ecorr(2) with the correction less Ecorr(1) is the
#   dimer's CCSD(T) energy less both waters' in the dimer's basis (1e-8).
# - the punch file holds " $FMOEND", one line per pair (I, J, layer, the pair's energies) and
#   " $END   ", with the energy of a pair as the output prints it.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocp
fail=0

top() {  # contrl= more $CONTRL words, basis= the $BASIS words (STO-3G when not set)
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 ${contrl:-}\$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS ${basis:-GBASIS=STO NGAUSS=3} \$END"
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
ghost() { awk '{print $1, -$2, $3, $4, $5}' <<<"$1"; }

plain() {
  local name=$1; shift
  { top; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME FMO-WORDS INDAT ATOMS...
  local name=$1 words=$2 indat=$3; shift 3
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nC 6\nO 8\nNE 10\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
rhf() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out" | tail -1; }
e1() { awk 'index($0, "Euncorr(1)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
without() { awk '/without BSSE correction:/ {print $NF}' "$1.out" | tail -1; }
with() { awk '/with    BSSE correction:/ {print $NF}' "$1.out" | tail -1; }
# calc "X - Y + Z": the sums and differences of numbers, left to right, in awk (a python3 start
# costs a quarter of a CPU-second); nothing is printed where a term is not a number.
num_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
calc() {
  awk -v e="$1" "$num_awk"'
    BEGIN { n = split(e, w, " "); if (n % 2 == 0 || !num(w[1])) exit 1; s = w[1] + 0
            for (i = 2; i < n; i += 2) {
              if (!num(w[i + 1]) || (w[i] != "+" && w[i] != "-")) exit 1
              s = w[i] == "+" ? s + w[i + 1] : s - w[i + 1]
            }
            printf "%.17g\n", s }'
}
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() {
  grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }
}

plain dimer "$water_a" "$water_b"
plain water_a "$water_a"
plain water_b "$water_b"
plain water_a_gb "$water_a" "$(ghost "$water_b")"
plain water_b_ga "$(ghost "$water_a")" "$water_b"
fmo cp1 "RESDIM=0 NBSSE=1" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo cp3 "RESDIM=0 NBSSE=3" "1,1,1,2,2,2" "$water_a" "$water_b"
for n in 1 2 3; do fmo far$n "RESDIM=0 NBSSE=$n" "1,1,1,2" "$water_a" "$neon"; done
fmo tri "NBSSE=1" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' tri.inp >tri_groups.inp
# Ethane cut at its C-C bond (the hybrid set is checked by fmo_energies.sh; here only its size
# matters, as the run stops before any n-mer).
ethane="C 6 0.0 0.0 0.0
H 1 0.0 1.94 0.686
H 1 1.68 -0.97 0.686
H 1 -1.68 -0.97 0.686
C 6 0.0 0.0 -2.91
H 1 0.0 -1.94 -3.596
H 1 -1.68 0.97 -3.596
H 1 1.68 0.97 -3.596"
fmo cut "NBSSE=1" "1,1,1,1,2,2,2,2" "$ethane"
hyb=" \$FMOHYB\n STO 5 5\n 1 0 0.1 0.5 0.0 0.0 0.8\n 0 1 1.0 0.0 0.0 0.0 0.0\n 0 1 0.1 0.5 0.8 0.0 -0.3\n\
 0 1 0.1 0.5 -0.4 0.7 -0.3\n 0 1 0.1 0.5 -0.4 -0.7 -0.3\n \$END\n \$FMOBND\n -1 5 STO STO\n \$END"
sed -i "s/^ \\\$FMOXYZ/$hyb\n \$FMOXYZ/" cut.inp

# FMO2-MP2 and its plain runs, 6-31G.
mp2() { contrl="MPLEVL=2 " basis="GBASIS=N31 NGAUSS=6" "$@"; }
rhf631() { basis="GBASIS=N31 NGAUSS=6" "$@"; }
mp2 plain m_dimer "$water_a" "$water_b"
mp2 plain m_water_a "$water_a"
mp2 plain m_water_b "$water_b"
mp2 plain m_water_a_gb "$water_a" "$(ghost "$water_b")"
mp2 plain m_water_b_ga "$(ghost "$water_a")" "$water_b"
mp2 fmo m_cp1 "RESDIM=0 NBSSE=1" "1,1,1,2,2,2" "$water_a" "$water_b"
mp2 fmo m_cp3 "RESDIM=0 NBSSE=3" "1,1,1,2,2,2" "$water_a" "$water_b"
for n in 1 2 3; do
  mp2 fmo m_tri$n "NBSSE=$n RCORSD=1" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
  sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' m_tri$n.inp >m_tri${n}_groups.inp
  rhf631 fmo r_tri$n "NBSSE=$n" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
done
for l in all:2,2,2 mix:1,2,2; do  # layer 1 RHF, layer 2 MP2 (its basis under the names H-2, O-2)
  rhf631 fmo m_l${l%%:*} "NBSSE=3 RCORSD=1 NLAYER=2 LAYER(1)=${l#*:} MPLEVL(1)=0,2" "1,1,1,2,2,2,3,3,3" \
    "$water_a" "$water_b" "$water_c"
  sed -i 's/^O 8$/O 8\nH-2 1\nO-2 8/' m_l${l%%:*}.inp
done
contrl="MPLEVL=2 MAXIT=20 " basis="GBASIS=N31 NGAUSS=6" fmo m_cpfail "RESDIM=0 NBSSE=1" "1,1,1,2,2,2" "$water_a" "$water_b"
sed -i 's/^ \$SCF.*/&\n $FMOPRP MCONV(5)=2 $END/' m_cpfail.inp
cc() { contrl="CCTYP=CCSD(T) " basis="GBASIS=N31 NGAUSS=6" "$@"; }
cc plain c_dimer "$water_a" "$water_b"
cc plain c_water_a_gb "$water_a" "$(ghost "$water_b")"
cc plain c_water_b_ga "$(ghost "$water_a")" "$water_b"
cc fmo c_cp1 "RESDIM=0 NBSSE=1" "1,1,1,2,2,2" "$water_a" "$water_b"

for d in dimer water_a water_b water_a_gb water_b_ga cp1 cp3 far1 far2 far3 tri; do run $d 1; done
run tri_groups 4
run cut 1 may_stop
for d in m_dimer m_water_a m_water_b m_water_a_gb m_water_b_ga m_cp1 m_cp3 m_tri1 m_tri2 m_tri3 r_tri1 r_tri2 r_tri3 m_lall m_lmix m_cpfail \
         c_dimer c_water_a_gb c_water_b_ga c_cp1; do run $d 1; done
run m_tri1_groups 4
run m_tri3_groups 4

# NBSSE=1 on the isolated pair.
same "NBSSE=1 E(2) without the correction" "$(without cp1)" "$(rhf dimer)" 1e-8
same "NBSSE=1 E(2) with the correction less E(1)" "$(calc "$(with cp1) - $(e1 cp1)")" \
     "$(calc "$(rhf dimer) - $(rhf water_a_gb) - $(rhf water_b_ga)")" 1e-8
has cp1 "Running RHF      energy for monomer    1 including the basis set for fragment    2"
has cp1 "Running RHF      energy for monomer    2 including the basis set for fragment    1"
# NBSSE=3: in vacuum.
same "NBSSE=3 E(2) without the correction" "$(without cp3)" "$(rhf dimer)" 1e-8
same "NBSSE=3 correction" "$(calc "$(with cp3) - $(without cp3)")" \
     "$(calc "$(rhf water_a) - $(rhf water_a_gb) + $(rhf water_b) - $(rhf water_b_ga)")" 1e-8
has cp3 "Running free monomer SCF for monomer    2"
same "NBSSE=3 E(1) unchanged by the free start" "$(e1 cp3)" "$(e1 cp1)" 1e-8
# Far apart the correction vanishes in every mode.
for n in 1 2 3; do
  same "far pair NBSSE=$n correction" "$(calc "$(with far$n) - $(without far$n)")" 0 1e-8
done
# Process groups.
same "trimer NBSSE=1 in groups, without" "$(without tri_groups)" "$(without tri)" 1e-9
same "trimer NBSSE=1 in groups, with" "$(with tri_groups)" "$(with tri)" 1e-9
# A correction, for the trimer, above zero and small.
python3 -c "import sys; d = float(sys.argv[1]) - float(sys.argv[2]); sys.exit(0 if 0 < d < 0.02 else 1)" \
  "$(with tri)" "$(without tri)" || { echo "FAIL: trimer correction $(with tri) - $(without tri)"; fail=1; }
has cut "bad nbsse"

# FMO2-MP2 of the isolated pair.
mp2e() { awk '/E\(MP2\)=/ {print $2}' "$1.out" | tail -1; }
without_l() { awk -v t="E$2(2) without BSSE correction:" 'index($0, t) {print $NF}' "$1.out" | tail -1; }
with_l() {  # the line after the label's, other processes' lines that fall between passed over
  awk -v t="E$2(2) without BSSE correction:" 'index($0, t) {on = 1; next} on && /with    BSSE correction:/ {print $NF; on = 0}' "$1.out" | tail -1
}
e1_l() { awk -v t="E$2(1)=" 'index($0, t) {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
c="corr  " u=uncorr
same "MP2 NBSSE=1 Ecorr(2) without the correction" "$(without_l m_cp1 "$c")" "$(mp2e m_dimer)" 1e-8
same "MP2 NBSSE=1 Ecorr(2) with the correction less Ecorr(1)" "$(calc "$(with_l m_cp1 "$c") - $(e1_l m_cp1 "$c")")" \
     "$(calc "$(mp2e m_dimer) - $(mp2e m_water_a_gb) - $(mp2e m_water_b_ga)")" 1e-8
same "MP2 NBSSE=1 Euncorr(2) without the correction" "$(without_l m_cp1 $u)" "$(rhf m_dimer)" 1e-8
same "MP2 NBSSE=1 Euncorr(2) with the correction less Euncorr(1)" "$(calc "$(with_l m_cp1 $u) - $(e1_l m_cp1 $u)")" \
     "$(calc "$(rhf m_dimer) - $(rhf m_water_a_gb) - $(rhf m_water_b_ga)")" 1e-8
same "MP2 NBSSE=3 correlated correction" "$(calc "$(with_l m_cp3 "$c") - $(without_l m_cp3 "$c")")" \
     "$(calc "$(mp2e m_water_a) - $(mp2e m_water_a_gb) + $(mp2e m_water_b) - $(mp2e m_water_b_ga)")" 1e-8
same "MP2 NBSSE=3 uncorrelated correction" "$(calc "$(with_l m_cp3 $u) - $(without_l m_cp3 $u)")" \
     "$(calc "$(rhf m_water_a) - $(rhf m_water_a_gb) + $(rhf m_water_b) - $(rhf m_water_b_ga)")" 1e-8
[ "$(grep -c 'Running free monomer SCF for monomer' m_cp3.out)" = 2 ] && [ "$(grep -c 'E(MP2)=' m_cp3.out)" -ge 6 ] ||
  { echo "FAIL: m_cp3 does not run MP2 for both free monomers and both counterpoise steps"; fail=1; }
# The trimer: pair 3-1 uncorrelated, its row that of the RHF run; the others correlated.
row() { awk -v i="$2" -v j="$3" '$1 == i && $2 == j && NF >= 9 && $3 ~ /^[CN][12]$/' "$1.out" | tail -1; }
python3 - "$(row m_tri1 3 1)" "$(row r_tri1 3 1)" "$(row m_tri3 3 1)" "$(row r_tri3 3 1)" \
  "$(row m_tri1 2 1)" "$(row r_tri1 2 1)" "$(row m_tri3 3 2)" "$(row r_tri3 3 2)" \
  "$(row m_tri2 3 1)" "$(row r_tri2 3 1)" "$(row m_tri2 3 2)" "$(row r_tri2 3 2)" <<'EOF' || fail=1
import sys
a = [l.split() for l in sys.argv[1:]]
bad = []
# NBSSE=1 rows: I J DL E dE d A5 A6 B tot; NBSSE=3: I J DL R E dE [dEu] d B [Bu] tot.
m1, r1, m3, r3 = a[0], a[1], a[2], a[3]
for m, r, what in ((m1, r1, "NBSSE=1 pair 3-1"), (a[8], a[9], "NBSSE=2 pair 3-1")):
    if len(m) != 10 or m[2] != "N1" or any(abs(float(x) - float(y)) > 1e-8 for x, y in zip(m[3:9], r[3:9])):
        bad.append("%s %s against %s" % (what, m, r))
if len(m3) != 11 or m3[2] != "N1" or any(abs(float(m3[k]) - float(r3[q])) > 1e-8
                                         for k, q in ((4, 4), (5, 5), (6, 5), (7, 6), (8, 7), (9, 7))):
    bad.append("NBSSE=3 pair 3-1 %s against %s" % (m3, r3))
for m, r, what in ((a[4], a[5], "NBSSE=1 pair 2-1"), (a[6], a[7], "NBSSE=3 pair 3-2"), (a[10], a[11], "NBSSE=2 pair 3-2")):
    if len(m) < 10 or m[2] != "C1" or not float(m[-3 if what.startswith("NBSSE=3") else -2]) > float(r[-2]) > 0:
        bad.append("%s: %s against %s" % (what, m, r))
for b in bad:
    print("FAIL:", b)
sys.exit(1 if bad else 0)
EOF
for n in 1 2 3; do
  same "MP2 trimer NBSSE=$n corrected Euncorr(2)" "$(with_l m_tri$n $u)" "$(with r_tri$n)" 1e-8
  [ $n = 2 ] && continue
  for l in "$c" $u; do
    same "MP2 trimer NBSSE=$n in groups E$l(2) without" "$(without_l m_tri${n}_groups "$l")" "$(without_l m_tri$n "$l")" 1e-9
    same "MP2 trimer NBSSE=$n in groups E$l(2) with" "$(with_l m_tri${n}_groups "$l")" "$(with_l m_tri$n "$l")" 1e-9
  done
done
# Two layers.
for l in "$c" $u; do
  same "two layers, all in layer 2, E$l(2) without" "$(without_l m_lall "$l")" "$(without_l m_tri3 "$l")" 1e-8
  same "two layers, all in layer 2, E$l(2) with" "$(with_l m_lall "$l")" "$(with_l m_tri3 "$l")" 1e-8
done
python3 - "$(row m_lmix 2 1)" "$(row r_tri3 2 1)" "$(row m_lmix 3 1)" "$(row r_tri3 3 1)" \
  "$(row m_lmix 3 2)" "$(row m_tri3 3 2)" <<'EOF' || fail=1
import sys
a = [l.split() for l in sys.argv[1:]]
bad = []
# The layered rows (NBSSE=3, correlated table) against the RHF rows and the MP2 row.
for m, r in ((a[0], a[1]), (a[2], a[3])):
    if len(m) != 11 or m[2] != "N1" or any(abs(float(m[k]) - float(r[q])) > 1e-8
                                           for k, q in ((4, 4), (5, 5), (6, 5), (7, 6), (8, 7), (9, 7))):
        bad.append("%s against the RHF row %s" % (m, r))
m, r = a[4], a[5]
if len(m) != 11 or m[2] != "C2" or any(abs(float(x) - float(y)) > 1e-8 for x, y in zip(m[4:10], r[4:10])):
    bad.append("%s against the MP2 row %s" % (m, r))
for b in bad:
    print("FAIL: two layers, fragment 1 in layer 1:", b)
sys.exit(1 if bad else 0)
EOF
# A failed counterpoise step.
has m_cpfail "SCF IS UNCONVERGED, TOO MANY ITERATIONS"
has m_cpfail "A counterpoise step of pair           2           1 failed: the pair has no energy."
has m_cpfail "     1 of 2-body energies diverged!!!"
[ "$(grep -c 'FINAL RHF ENERGY IS' m_cpfail.out)" -ge 1 ] && [ "$(with_l m_cpfail "$c")" = 0.000000000 ] ||
  { echo "FAIL: m_cpfail hands on a corrected total"; fail=1; }
# Coupled cluster.
ccsdt() { awk '/CCSD\(T\) ENERGY:/ {print $3}' "$1.out" | tail -1; }
same "CCSD(T) NBSSE=1 Ecorr(2) with the correction less Ecorr(1)" "$(calc "$(with_l c_cp1 "$c") - $(e1_l c_cp1 "$c")")" \
     "$(calc "$(ccsdt c_dimer) - $(ccsdt c_water_a_gb) - $(ccsdt c_water_b_ga)")" 1e-8
grep -q "FMO ENERGY" cut.out && { echo "FAIL: the cut-bond run with NBSSE went on"; fail=1; }

# The dimer restart group: a line per pair (I, J, layer and the 6 values of the pair, three to a
# line, the second line indented 14 columns), the energy and the density term of a pair as printed,
# a counterpoise value for every pair; the group closed after the last pair. (The orbitals each
# n-mer's SCF punches fall between the lines.)
python3 - tri.dat tri.out <<'EOF' || fail=1
import re, sys
dat = open(sys.argv[1]).read().splitlines()
out = open(sys.argv[2]).read()
if dat.count(" $FMOEND") != 1:
    print("FAIL: not one $FMOEND group in the punch file"); sys.exit(1)
a = dat.index(" $FMOEND")
first = re.compile(r"^ [ \d]{4}\d[ \d]{4}\d[ \d]{2}\d((?: {0,11}-?\d+\.\d{10}){3})$")
more = re.compile(r"^ {14}((?: {0,11}-?\d+\.\d{10}){3})$")
rows, last = {}, None
for k in range(a + 1, len(dat) - 1):
    m = first.match(dat[k])
    if not m:
        continue
    m2 = more.match(dat[k + 1])
    if not m2:
        print("FAIL: no second line after", repr(dat[k])); sys.exit(1)
    f = dat[k].split()
    rows[(int(f[0]), int(f[1]))] = (int(f[2]), [float(x) for x in f[3:] + dat[k + 1].split()])
    last = k + 1
if sorted(rows) != [(2, 1), (3, 1), (3, 2)]:
    print("FAIL: punched pairs", sorted(rows)); sys.exit(1)
if " $END   " not in dat[last + 1:] or any(l == " $FMOEND" for l in dat[last + 1:]):
    print("FAIL: the group is not closed after its last pair"); sys.exit(1)
for (i, j), (lay, v) in rows.items():
    m = re.search(r"iFrag=\s*%d jFrag=\s*%d EFMOu=\s*(\S+) Tr=\s*(\S+)" % (i, j), out)
    if lay != 1 or len(v) != 6 or m is None or abs(v[0] - float(m.group(1))) > 1e-9 or abs(v[1] - float(m.group(2))) > 1e-9:
        print("FAIL: punched pair", i, j, lay, v, m and m.groups()); sys.exit(1)
    if v[4] == 0:
        print("FAIL: pair", i, j, "has no counterpoise value"); sys.exit(1)
EOF
exit $fail
