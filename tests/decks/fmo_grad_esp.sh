#!/usr/bin/env bash
# fmo_grad_esp.sh ROOT BUILD: the FMO2 gradient with the derivative of the embedding potential
# (MODGRD=2), checked against central differences (0.001 bohr) of korvid's own FMO2 energies (no
# packaged program runs FMO). Four waters, 6-31G, bohr, $SCF and $FMOPRP CONV=1.0E-09 ($FMOPRP
# CONV=1.0E-07 in the energy runs of the differences), RESDIM=0, RESPAP=0, MODESP=0:
# - RHF, B3LYP and MP2 with RESDIM=0, RESPPC=0; RHF with RESPPC=0.5 (the far waters as Mulliken
#   charges); RHF with RESDIM=0.8 (separated pairs beside the SCF ones): on six coordinates for RHF
#   and the separated pairs, three for the others, G(2) is within TOL of the differences, where
#   TOL is the size of the orbital responses the method leaves out (found, largest: RHF 3.9e-4,
#   B3LYP 1.2e-4 on a 32x146 grid (as on 64x194, where it was 4.9e-4 at the coordinate 1,2 left
#   out), MP2 4.2e-4 at 1,2 (1.5e-4 at the coordinates it leaves out; as RHF's there, 3.9e-4: the
#   SCF part's responses), with charges 1.1e-4, with separated pairs 3.1e-4), and
#   MODGRD=2 is closer to them than MODGRD=0 (largest 9.8e-4, 1.8e-3, 1.55e-3, 7.3e-4, 7.4e-4; the
#   deck asks for a root mean square below 0.6 times that of MODGRD=0, found 0.08 to 0.31);
#   MP2 was 2.5e-4 (MODGRD=0 7.5e-4) while the gradient run embedded the pairs in the monomers'
#   relaxed densities and left the correlation densities out of the embedding derivative;
# - the correlation part of the MP2 G(2), less the RHF G(2), within 1e-4 of the differences of
#   Ecorr(2) - Euncorr(2) on the MP2 case's coordinates (found 2.3e-5, MODGRD=0 9.7e-4);
# - the pair-potential mode (MODESP=4, each pair's potential on its two diagonal blocks), three
#   waters: MODGRD=2 within 1.2e-3 of the differences on two coordinates (found 9.3e-4 and
#   6e-6; with the pair's whole density change in place of its blocks 1.1e-3 and 1.7e-3), its
#   root mean square below 0.6 of MODGRD=0's (1.9e-3 and 1.7e-3; found 0.36, the whole change
#   0.74);
# - the RHF gradient on 4 processes in two groups and on 2 processes equals the one-process G(2)
#   (1e-8); the MP2 one on 4 processes in two groups within 2e-7 (found 9.5e-8, and MODGRD=0
#   differs there by the same 9.5e-8, on 2 processes without groups by 2e-8; the plain MP2
#   gradient of two of the waters is 1.7e-8 off on 2 processes, and each pair adds), its MODGRD=2 terms
#   (G(2) less the MODGRD=0 one) within 1e-8 of one process's (found 1e-9); every G(2) sums to
#   zero over the atoms (1e-8); a gradient restart resumed after
#   the pairs (IREST=1028) prints the same G(2) (1e-9);
# - refusals: RESPAP(1) nonzero, NBODY=1, MODESP bit value 1 or 2; a trimer with MODGRD=2 stops
#   with "ESLAGRN MUST BE CALLED IN ESD" and prints no G(3);
# - the RHF G(2) (four waters) against fmo_frozen_grad_water4.py's central differences of E(2)
#   with the orbitals of the monomers and pairs frozen (all 36 coordinates, 1e-7; found 2e-8):
#   MODGRD=2 leaves out only the monomers' orbital response.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmogradesp
fail=0
# The binaries' identity at the start: a build that relinks them while the deck runs makes the
# runs of that moment fail to start (the launcher's "Permission denied"); the end then says so.
binaries() { stat -c '%i %Y %s' "$build/bin/korvid" "$build/bin/pxjkick" 2>&1; }
bins_at_start=$(binaries)

waters="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05
O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1
O 8 -4.9 -3.1 0.8
H 1 -3.3 -4.0 0.6
H 1 -4.6 -1.4 0.2"

# deck NAME RUNTYP CONTRL-WORDS FMO-WORDS [ATOMS]
deck() {
  local atoms=${5:-$waters} nat indat
  nat=$(grep -c . <<<"$atoms")
  indat=$(awk -v n="$nat" 'BEGIN {for (a = 1; a <= n; a++) printf "%s%d", (a > 1 ? "," : ""), int((a + 2) / 3)}')
  {
    echo " \$CONTRL RUNTYP=$2 UNITS=BOHR $3 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    # The DFT cases on a 32x146 grid: the differences and G(2) share it, and the test is of the
    # projection, not of the grid (the gradient moves by 1e-3 from 64x194, its distance to the
    # differences by 2e-6: 1.2e-4 on both, at 0.4 of the cost; 96x302 gave the same agreement).
    case "$3" in *DFTTYP=*) echo " \$DFT NRAD=32 NLEB=146 \$END" ;; esac
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    # The energy runs of the differences: fragments converged to 1e-7 move them by 5e-7 at most.
    echo " \$FMOPRP CONV=$([ "$2" = ENERGY ] && echo 1.0E-07 || echo 1.0E-09) \$END"
    echo " \$FMO    NFRAG=$((nat / 3)) INDAT(1)=$indat"
    echo "   $4 \$END"
    echo " \$FMOXYZ"; echo "$atoms"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
# shifted ATOM COMPONENT DELTA: the waters with one coordinate moved.
shifted() {
  awk -v a="$1" -v k="$2" -v d="$3" 'NR == a {$(k + 2) = sprintf("%.6f", $(k + 2) + d)} {print}' <<<"$waters"
}
# The launcher's own reasons (a process it could not start, one that was killed) go to the
# standard error, so a failed run shows the end of both.
run() {  # run NAME NPROC [may_stop]: with its scratch files kept in k_NAME where that is there
  if [ -d "k_$1" ]; then
    KORVID_SCRATCH=$PWD/k_$1 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  else
    "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  fi
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; tail -5 "$1.err"; return 1
  fi
  return 0
}
# parallel NPROC NAME...: the runs four at a time.
parallel() {
  local np=$1 n=0 d p pids=(); shift
  for d in "$@"; do
    run "$d" "$np" &
    pids+=($!)
    n=$((n + 1))
    if [ $((n % 4)) -eq 0 ]; then
      for p in "${pids[@]}"; do wait "$p" || fail=1; done
      pids=()
    fi
  done
  for p in "${pids[@]}"; do wait "$p" || fail=1; done
}
fmo_rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; tail -3 "$1.err"; fail=1; }; }

# fd_from REF NAME...: the energy runs NAME of the differences start from the monomer densities of
# the gradient run REF at the undisplaced geometry (its FMO file, IREST=2), in half the monomer
# iterations; the monomer loop ends at the same point (the differences move by 1e-6 at most, 2e-5
# in the pair-potential mode, whose tolerance is 1.2e-3).
fd_from() {
  local r=$1 d; shift
  for d in "$@"; do
    mkdir -p "k_$d"
    cp "k_$r/$r.F40" "k_$d/$d.F40" || { echo "FAIL: $r left no FMO file"; fail=1; }
    sed -i 's/\$FMOPRP CONV=1.0E-07/& IREST=2/' "$d.inp"
  done
}
# The coordinates checked (atom, component) where a case names none: RHF and the separated pairs
# take all six. B3LYP, MP2 and the charges take three (an oxygen or a hydrogen of three waters):
# the embedding derivative is the same code for every method, and the pair term left out or
# halved, or the monomers' term left out (below the printed digits in the SCF cases, so only MP2
# shows it), fails those three as it fails all six.
all_coords="1,2 4,3 5,2 7,1 10,1 11,1"
# case TAG CONTRL-WORDS FMO-WORDS ENERGY-LABEL TOL [COORDS]
cases="rhf||RESDIM=0 RESPPC=0|Euncorr(2)=|5e-4|
b3lyp|DFTTYP=B3LYP|RESDIM=0 RESPPC=0 DFTTYP(1)=B3LYP|Euncorr(2)=|6e-4|5,2 7,1 11,1
mp2|MPLEVL=2|RESDIM=0 RESPPC=0 MPLEVL(1)=2|Ecorr  (2)=|8e-4|1,2 5,2 11,1
pc||RESDIM=0 RESPPC=0.5|Euncorr(2)=|3e-4|1,2 5,2 11,1
sep||RESDIM=0.8 RESPPC=0|Euncorr(2)=|5e-4|"
base="RESPAP=0 MODESP=0"
names=() fds=()
while IFS='|' read -r tag ctl words label tol coords; do
  coords=${coords:-$all_coords}
  deck "${tag}_g2" GRADIENT "$ctl" "$base MODGRD=2 $words"
  deck "${tag}_g0" GRADIENT "$ctl" "$base MODGRD=0 $words"
  mkdir -p "k_${tag}_g2"
  names+=("${tag}_g2" "${tag}_g0")
  for c in $coords; do
    a=${c%,*} k=${c#*,}
    deck "${tag}_${a}_${k}_p" ENERGY "$ctl" "$base MODGRD=2 $words" "$(shifted "$a" "$k" 0.001)"
    deck "${tag}_${a}_${k}_m" ENERGY "$ctl" "$base MODGRD=2 $words" "$(shifted "$a" "$k" -0.001)"
    fds+=("${tag}_${a}_${k}_p" "${tag}_${a}_${k}_m")
  done
done <<<"$cases"
parallel 1 "${names[@]}"
for d in "${fds[@]}"; do fd_from "${d%%_*}_g2" "$d"; done
parallel 1 "${fds[@]}"

while IFS='|' read -r tag ctl words label tol coords; do
  coords=${coords:-$all_coords}
  fmo_rows "${tag}_g2" 2 >"${tag}_g2.g"; fmo_rows "${tag}_g0" 2 >"${tag}_g0.g"
  balanced "$tag MODGRD=2 G(2)" "${tag}_g2.g"
  : >"${tag}.fd"
  for c in $coords; do
    a=${c%,*} k=${c#*,}
    ep=$(awk -v l="$label" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); e = f[1]} END {print e}' "${tag}_${a}_${k}_p.out")
    em=$(awk -v l="$label" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); e = f[1]} END {print e}' "${tag}_${a}_${k}_m.out")
    [ -n "$ep" ] && [ -n "$em" ] || { echo "FAIL: no [$label] in ${tag}_${a}_${k}_p.out or _m.out"; fail=1; }
    echo "$a $k ${ep:-nan} ${em:-nan}" >>"${tag}.fd"
  done
  if ! python3 - "$tol" "${tag}.fd" "${tag}_g2.g" "${tag}_g0.g" <<'PY'
import math, sys
tol = float(sys.argv[1])
g2 = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
g0 = [list(map(float, l.split())) for l in open(sys.argv[4]) if l.strip()]
d2, d0 = [], []
for l in open(sys.argv[2]):
    a, k, ep, em = l.split()
    a, k, fd = int(a), int(k), (float(ep) - float(em)) / 0.002
    d2.append(abs(g2[a - 1][k - 1] - fd))
    d0.append(abs(g0[a - 1][k - 1] - fd))
rms = lambda d: math.sqrt(sum(x * x for x in d) / len(d))
ok = max(d2) <= tol and max(d2) < max(d0) and rms(d2) < 0.6 * rms(d0)
if not ok:
    print(f"largest |G(2) - difference|: MODGRD=2 {max(d2):.2e}, MODGRD=0 {max(d0):.2e}; "
          f"rms {rms(d2):.2e} against {rms(d0):.2e}")
sys.exit(0 if ok else 1)
PY
  then echo "FAIL: $tag: MODGRD=2 against central differences (tolerance $tol)"; fail=1; fi
done <<<"$cases"

# The RHF G(2) of the four waters holds every term of the energy's derivative but the monomers'
# orbital response: it is the derivative with the orbitals of the monomers and pairs frozen, made
# orthonormal at each geometry, that fmo_frozen_grad_water4.py takes by central differences
# (numpy on psi4 1.3.2 integrals; found 2e-8, the printed digits and the differences' own error;
# without the orthonormality force of the other waters' densities in the pairs' potential it was
# 5.7e-4 off, within the tolerance of the relaxed differences above).
cat >frozen.g <<'ROWS'
 0.0058507641 -0.0236313427 -0.0000586595
-0.0104941286  0.0171002738 -0.0001572528
 0.0029283644  0.0099742727 -0.0005084783
-0.0034781685 -0.0151987138 -0.0138500789
-0.0068382574  0.0081192923  0.0004364301
-0.0018430912 -0.0004712316  0.0113069850
 0.0121757971  0.0170735912  0.0202155268
-0.0202071426 -0.0159168837  0.0035083307
 0.0085690771 -0.0005764246 -0.0227778001
-0.0309337076 -0.0118656969  0.0086704570
 0.0317262494 -0.0006056980 -0.0010206824
 0.0125442432  0.0159985618 -0.0057647786
ROWS
compare "RHF MODGRD=2 G(2) against the frozen-orbital differences" 1e-7 rhf_g2.g frozen.g

# The correlation part of the MP2 G(2) (less the RHF case's G(2): the same waters, basis and
# words) against the differences of Ecorr(2) - Euncorr(2) of the MP2 energy runs: the SCF part and
# its orbital responses, most of what MODGRD=2 leaves out, drop out, so this sees the correlated
# terms alone, the pairs' relaxed density change and the monomers' correlation density in the
# embedding derivative with the SCF densities in the pairs' embedding (found 2.3e-5, MODGRD=0
# 9.7e-4; without the correlation densities in the embedding derivative 9.7e-4, with the pairs
# embedded in the monomers' relaxed densities 5.7e-4, both as before 4.1e-4).
: >mp2c.fd
for c in 1,2 5,2 11,1; do
  a=${c%,*} k=${c#*,} row="$c"
  for s in p m; do
    for l in "Ecorr  (2)=" "Euncorr(2)="; do
      e=$(awk -v l="$l" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); e = f[1]} END {print e}' "mp2_${a}_${k}_$s.out")
      row="$row ${e:-nan}"
    done
  done
  echo "$row" >>mp2c.fd
done
if ! python3 - mp2c.fd mp2_g2.g rhf_g2.g <<'PY'
import sys
m = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
r = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
d = []
for l in open(sys.argv[1]):
    c, cp, up, cm, um = l.split()
    a, k = map(int, c.split(","))
    fd = ((float(cp) - float(up)) - (float(cm) - float(um))) / 0.002
    d.append(abs(m[a - 1][k - 1] - r[a - 1][k - 1] - fd))
ok = len(d) == 3 and len(m) == len(r) == 12 and all(x <= 1e-4 for x in d)
if not ok:
    print(f"largest |G(2) correlation part - difference|: {max(d) if d else float('nan'):.2e}")
sys.exit(0 if ok else 1)
PY
then echo "FAIL: MP2 MODGRD=2: correlation part of G(2) against central differences (tolerance 1e-4)"; fail=1; fi

# The pair-potential mode (MODESP=4): each SCF pair's potential is its monomers' own on the two
# diagonal blocks, nothing between them, so the pair's embedding term sees only those blocks of
# its density change. Three waters: MODGRD=2 against central differences on two coordinates,
# closer than MODGRD=0.
three=$(head -9 <<<"$waters")
ppw="RESPAP=0 RESDIM=0 RESPPC=0 MODESP=4"
deck pp_g2 GRADIENT "" "$ppw MODGRD=2" "$three"
deck pp_g0 GRADIENT "" "$ppw MODGRD=0" "$three"
mkdir -p k_pp_g2
parallel 1 pp_g2 pp_g0
names=()
for c in 1,2 8,1; do
  a=${c%,*} k=${c#*,}
  deck "pp_${a}_${k}_p" ENERGY "" "$ppw" "$(shifted "$a" "$k" 0.001 | head -9)"
  deck "pp_${a}_${k}_m" ENERGY "" "$ppw" "$(shifted "$a" "$k" -0.001 | head -9)"
  names+=("pp_${a}_${k}_p" "pp_${a}_${k}_m")
done
fd_from pp_g2 "${names[@]}"
parallel 1 "${names[@]}"
fmo_rows pp_g2 2 >pp_g2.g; fmo_rows pp_g0 2 >pp_g0.g
balanced "pair-potential MODGRD=2 G(2)" pp_g2.g
: >pp.fd
for c in 1,2 8,1; do
  a=${c%,*} k=${c#*,}
  echo "$a $k $(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "pp_${a}_${k}_p.out") $(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "pp_${a}_${k}_m.out")" >>pp.fd
done
# Found 9.3e-4 (the orbital responses; on STO-3G this mode is as close as the ordinary one,
# 1.7e-4); the full density change in place of its blocks is 1.7e-3 off, MODGRD=0 1.9e-3.
if ! python3 - pp.fd pp_g2.g pp_g0.g <<'PY'
import math, sys
g2 = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
g0 = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
d2, d0 = [], []
for l in open(sys.argv[1]):
    a, k, ep, em = l.split()
    a, k, fd = int(a), int(k), (float(ep) - float(em)) / 0.002
    d2.append(abs(g2[a - 1][k - 1] - fd))
    d0.append(abs(g0[a - 1][k - 1] - fd))
rms = lambda d: math.sqrt(sum(x * x for x in d) / len(d))
ok = len(d2) == 2 and max(d2) <= 1.2e-3 and rms(d2) < 0.6 * rms(d0)
if not ok:
    print(f"largest |G(2) - difference|: MODGRD=2 {max(d2):.2e}, MODGRD=0 {max(d0):.2e}; "
          f"rms {rms(d2):.2e} against {rms(d0):.2e}")
sys.exit(0 if ok else 1)
PY
then echo "FAIL: pair-potential mode: MODGRD=2 against central differences (tolerance 1.2e-3)"; fail=1; fi

# The same gradient on several processes and in groups.
cp rhf_g2.inp rhf_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' rhf_groups.inp
cp rhf_g2.inp rhf_two.inp
for m in 2 0; do
  cp mp2_g$m.inp mp2_groups$m.inp
  sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' mp2_groups$m.inp
done
run rhf_groups 4 || fail=1
run rhf_two 2 || fail=1
run mp2_groups2 4 || fail=1
run mp2_groups0 4 || fail=1
fmo_rows rhf_groups 2 >rhf_groups.g; fmo_rows rhf_two 2 >rhf_two.g
compare "RHF MODGRD=2: 4 processes in two groups against one" 1e-8 rhf_groups.g rhf_g2.g
compare "RHF MODGRD=2: 2 processes against one" 1e-8 rhf_two.g rhf_g2.g
for m in 2 0; do fmo_rows mp2_groups$m 2 >mp2_groups$m.g; fmo_rows mp2_g$m 2 >mp2_g$m.g; done
compare "MP2 MODGRD=2: 4 processes in two groups against one" 2e-7 mp2_groups2.g mp2_g2.g
# The embedding-potential terms alone, G(2) less the MODGRD=0 one, in groups and on one process.
paste mp2_groups2.g mp2_groups0.g | awk '{printf "%.10f %.10f %.10f\n", $1 - $4, $2 - $5, $3 - $6}' >mp2_groups_esd.g
paste mp2_g2.g mp2_g0.g | awk '{printf "%.10f %.10f %.10f\n", $1 - $4, $2 - $5, $3 - $6}' >mp2_esd.g
compare "MP2 MODGRD=2 terms: 4 processes in two groups against one" 1e-8 mp2_groups_esd.g mp2_esd.g

# A gradient restart (IREST=1024, then 1028 with the punched $FMOENM and $FMOEND) keeps the
# pairs' embedding terms: the resumed run computes no SCF and prints the same G(2).
sed 's/^ \$FMOPRP CONV=1.0E-09 \$END/ $FMOPRP CONV=1.0E-09 IREST=1024 $END/' rhf_g2.inp >rst_a.inp
mkdir -p keep
KORVID_SCRATCH=$PWD/keep run rst_a 1 || fail=1
{
  sed 's/IREST=1024/IREST=1028/' rst_a.inp
  python3 - rst_a.dat <<'PY'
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
} >rst_b.inp
for f in keep/rst_a.*; do cp "$f" "keep/rst_b.${f##*.}"; done
KORVID_SCRATCH=$PWD/keep run rst_b 1 || fail=1
has rst_b "Gradient restart is successful!"
if grep -q "Running RHF" rst_b.out; then echo "FAIL: rst_b ran an SCF"; fail=1; fi
fmo_rows rst_a 2 >rst_a.g; fmo_rows rst_b 2 >rst_b.g
compare "MODGRD=2 gradient restart: G(2) of the resumed run" 1e-9 rst_b.g rst_a.g

# Refusals.
refused() {  # refused NAME FMO-WORDS MESSAGE
  deck "$1" GRADIENT "" "$2"
  run "$1" 1 may_stop
  has "$1" "$3"
  if grep -q "no BSSE: G(" "$1.out"; then echo "FAIL: $1 printed a gradient"; fail=1; fi
}
refused no_respap "RESDIM=0 RESPAP=1.0 MODESP=0 MODGRD=2" "ESP derivative (modgrd=2) requires respap=0."
refused no_nbody1 "RESDIM=0 RESPAP=0 MODESP=0 NBODY=1 MODGRD=2" "ESP derivative (modgrd=2) requires nbody>1."
refused no_modesp1 "RESDIM=0 RESPAP=0 MODGRD=2" "ESP derivative (modgrd=2) requires modesp=0."
refused no_modesp2 "RESDIM=0 RESPAP=0 MODESP=2 MODGRD=2" "ESP derivative (modgrd=2) requires modesp=0."
trimer=$(head -9 <<<"$waters")
deck trimer GRADIENT "" "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0 RESPAP=0 MODESP=0 MODGRD=2" "$trimer"
run trimer 1 may_stop
has trimer "ESLAGRN MUST BE CALLED IN ESD"
if grep -q "no BSSE: G(3)" trimer.out; then echo "FAIL: trimer printed G(3)"; fail=1; fi
if [ $fail -ne 0 ] && [ "$(binaries)" != "$bins_at_start" ]; then
  echo "NOTE: $build/bin/korvid or pxjkick was rebuilt while the deck ran; failures above may come from that"
fi
exit $fail
