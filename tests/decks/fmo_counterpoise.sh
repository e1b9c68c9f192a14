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
# - the punch file holds " $FMOEND", one line per pair (I, J, layer, the pair's energies) and
#   " $END   ", with the energy of a pair as the output prints it.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocp
fail=0

top() {
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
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
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $words \$END"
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
calc() { python3 -c "import sys; print(repr(eval(sys.argv[1])))" "$1"; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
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

for d in dimer water_a water_b water_a_gb water_b_ga cp1 cp3 far1 far2 far3 tri; do run $d 1; done
run tri_groups 4
run cut 1 may_stop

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
