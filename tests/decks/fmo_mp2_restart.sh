#!/usr/bin/env bash
# fmo_mp2_restart.sh ROOT BUILD: an FMO3-MP2 run resumed from the energy groups it punched (water
# trimer, 6-31G, bohr, $SCF CONV=1.0E-09, default frozen core, RCORSD=1 so that the pair 3-1,
# R=1.07, is left uncorrelated and measured from the monomers' SCF energies). No packaged program
# runs FMO: the reference is the uninterrupted run.
# - the first run's $FMOENM holds per monomer its MP2 and its SCF energy (columns 1 and 2), whose
#   sums are Ecorr(1) and Euncorr(1); its $FMOENT line holds the trimer's MP2 and SCF energies;
# - resumed on the same scratch files with IREST=3 ($FMOENM: no monomer SCF, every pair and the
#   trimer from the densities of the FMO file), IREST=4 ($FMOENM and $FMOEND: the trimer alone)
#   and IREST=9 (all three groups: nothing computed), each run prints the first run's Ecorr,
#   Euncorr and Edelta at levels 1, 2 and 3 (2e-9, the printed digits); a monomer group taken for
#   its correlated energy alone would put the correlation of monomers 1 and 3 into the
#   uncorrelated pair 3-1 (0.26 hartree) and every Euncorr;
# - 4 processes in two groups: the first run and its IREST=4 restart give the same totals (2e-9);
# - FMO2-MP2 gradient with RCORSD=1 and IREST=1024 (the gradient restart file), resumed from its
#   energy groups with IREST=1028: no n-mer SCF, "Gradient restart is successful!", the same
#   totals and G(2) (the sums of the uncorrelated pair 3-1 and its monomers' SCF gradients come
#   from the file) to the printed digits;
# - a $FMOENM without the SCF energies (column 2 zero) stops with "Monomer 1 of layer 1 has no SCF
#   energy in $FMOENM (column 2)." before any total.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmomp2rst
fail=0

base() {  # base FMOPRP-WORDS [GPXJ-WORDS]; runtyp= the run type (ENERGY), nbody= NBODY (3)
  echo " \$CONTRL RUNTYP=${runtyp:-ENERGY} UNITS=BOHR NPRINT=-5 MPLEVL=2 \$END"
  [ -n "${2:-}" ] && echo " \$GPXJ $2 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  [ -n "$1" ] && echo " \$FMOPRP $1 \$END"
  echo " \$FMO    NFRAG=3 NBODY=${nbody:-3} RCORSD=1 INDAT(1)=1,1,1,2,2,2,3,3,3 \$END"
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
# groups PUNCH: the energy groups of a punch file (a pair's continuation lines too), its orbital
# groups left out.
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
    elif grp and (re.match(r"^ +\d+ +\d+ ", l) or re.match(r"^ {14,}-?\d+\.\d+$", l)):
        out.append(l)
print("\n".join(out))
PY
}
total() { awk -v t="E$2($3)=" 'index($0, t) {sub(/.*=/, ""); print $1}' "$1" | tail -1; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() { grep -qF -- "$2" "$1" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
hasnt() { grep -qF -- "$2" "$1" && { echo "FAIL: $1 prints [$2]"; fail=1; }; }
# resumed OUT FIRST TOL: every total of a resumed run is that of the first run.
resumed() {
  local n l
  for n in 1 2 3; do
    for l in "corr  " uncorr "delta "; do same "$1 E$l($n)" "$(total "$1" "$l" $n)" "$(total "$2" "$l" $n)" "$3"; done
  done
}

mkdir -p scr scr_g
base "" >rst.inp
job rst 1 scr first.out
groups rst.dat >all.groups
# The monomer lines: columns 1 and 2 sum to the one-body totals; the trimer line has three values.
python3 - all.groups "$(total first.out "corr  " 1)" "$(total first.out uncorr 1)" <<'EOF' || fail=1
import sys
lines = open(sys.argv[1]).read().splitlines()
a = lines.index(" $FMOENM")
mono = [l.split() for l in lines[a + 1:lines.index(" $END", a)]]
t = lines.index(" $FMOENT")
tri = [l.split() for l in lines[t + 1:lines.index(" $END", t)]]
e1, e1u = float(sys.argv[2]), float(sys.argv[3])
ok = (len(mono) == 3 and all(len(m) == 6 for m in mono)
      and abs(sum(float(m[2]) for m in mono) - e1) < 1e-8 and abs(sum(float(m[3]) for m in mono) - e1u) < 1e-8
      and all(float(m[3]) - float(m[2]) > 0.05 for m in mono)
      and len(tri) == 1 and len(tri[0]) == 7 and float(tri[0][6]) - float(tri[0][4]) > 0.1)
if not ok:
    print("FAIL: the energy groups", mono, tri, e1, e1u)
sys.exit(0 if ok else 1)
EOF
sed '/\$FMOEND/,$d' all.groups >mono.groups
sed '/\$FMOENT/,$d' all.groups >mono_pairs.groups
{ base "IREST=3"; cat mono.groups; } >rst.inp
job rst 1 scr r3.out
resumed r3.out first.out 2e-9
has r3.out "No monomer SCF done in layer 1"
[ "$(grep -c 'RHF      dimer' r3.out)" = 3 ] || { echo "FAIL: r3.out does not compute the 3 pairs"; fail=1; }
{ base "IREST=4"; cat mono_pairs.groups; } >rst.inp
job rst 1 scr r4.out
resumed r4.out first.out 2e-9
has r4.out "         3 out of         3 dimer energies read in."
hasnt r4.out "RHF      dimer"
[ "$(grep -c 'RHF      trimer' r4.out)" = 1 ] || { echo "FAIL: r4.out does not compute the trimer once"; fail=1; }
{ base "IREST=9"; cat all.groups; } >rst.inp
job rst 1 scr r9.out
resumed r9.out first.out 2e-9
has r9.out "         1 out of         1 trimer energies read in."
hasnt r9.out "RHF      trimer"
# Monomer energies without their SCF parts.
{ base "IREST=4"; sed -E '/\$FMOENM/,/\$END/ s/^(.{8}.{18}).{18}/\1      0.0000000000/' mono_pairs.groups; } >rst.inp
job rst 1 scr rnou.out may_stop
has rnou.out "Monomer           1 of layer           1 has no SCF energy in \$FMOENM (column 2)."
hasnt rnou.out "Total energy of the molecule"

# The gradient restart.
mkdir -p scr_d
runtyp=GRADIENT nbody=2 base "CONV=1.0E-09 IREST=1024" >rst.inp
job rst 1 scr_d grad_a.out
{ runtyp=GRADIENT nbody=2 base "CONV=1.0E-09 IREST=1028"; groups rst.dat; } >rst.inp
job rst 1 scr_d grad_b.out
has grad_b.out "Gradient restart is successful!"
hasnt grad_b.out "RHF      dimer"
for n in 1 2; do
  for l in "corr  " uncorr; do same "gradient restart E$l($n)" "$(total grad_b.out "$l" $n)" "$(total grad_a.out "$l" $n)" 2e-9; done
done
g2() { awk '/Energy gradient \(hartree\/bohr\), no BSSE: G\(2\)/ {p = 1; next} p && /MAXIMUM GRADIENT/ {p = 0} p && NF == 6 && $1 ~ /^[0-9]+$/' "$1"; }
[ "$(g2 grad_a.out | wc -l)" = 9 ] && [ "$(g2 grad_b.out)" = "$(g2 grad_a.out)" ] ||
  { echo "FAIL: the resumed gradient's G(2) is not the first run's"; fail=1; }

# Four processes in two groups.
base "" "NGROUP=2" >rst.inp
job rst 4 scr_g first_g.out
groups rst.dat | sed '/\$FMOENT/,$d' >groups_g
{ base "IREST=4" "NGROUP=2"; cat groups_g; } >rst.inp
job rst 4 scr_g r4_g.out
resumed r4_g.out first_g.out 2e-9
resumed first_g.out first.out 2e-9
exit $fail
