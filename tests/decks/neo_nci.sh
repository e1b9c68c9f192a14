#!/usr/bin/env bash
# neo_nci.sh ROOT BUILD: the NEO non-orthogonal CI of [FHF]- (6-31G, bohr, DZSNB proton, DIAGZN),
# the classical F atoms symmetric about the midpoint, the proton's nuclear basis at two sites
# +-0.55 bohr from it (the quantum H at -0.55 with its 6-31G, a charge-0 auxiliary centre at +0.55
# with the same electronic and nuclear functions).
#  - LOCORB=1, started from the orbitals of a run with the right F moved 0.3 bohr out, keeps the
#    proton at the left site; the right run starts
#    from the left orbitals reflected through the midplane (neo_nci_mirror.py) and punches with
#    LOCORB=2. The two localised NEO-HF energies agree to 1e-8.
#  - NEONCI with both groups: H_KK/S_KK of each reference equals its NEO-HF energy (1e-8); the two
#    states are the roots of det(H - ES) = 0 built from the printed pair elements (to the response
#    of the roots to the printed digits), and
#    the splitting is their difference times 219474.63 cm-1.
#  - NCISYM=.TRUE. gives the same states and splitting (1e-8); the splitting is positive and
#    falls as F-F grows (4.2, 4.4, 4.6 bohr).
#  - NUCFCI lowers the ground state; IEXE replacements are listed with their labels.
#  - left = right: the dependent combination is dropped with a message, one state at the NEO-HF
#    energy, splitting 0.
#  - NCIRUN=CHECK prints the memory estimate only; a missing $LOCEL2 stops with its message; two
#    processes are refused.
#  - The 4.4 bohr CI against neo_nci.expect: psi4 integrals and a numpy two-determinant CI over
#    this deck's own groups (neo_nci_psi4.py).
#  - The CI of a C4v run switches to C1 itself and gives the states of the C1 run (1e-8); an
#    unset IEXE pair stops with its message.
#  - NCIRUN=DEBUG prints each pair's orbital matrices, the replacement columns exchanged.
#  - One-centre sets (NUMCNT=1, each localised run with the proton's site only): H_KK/S_KK equal
#    the two (equal) NEO-HF energies, two states with a positive splitting.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch neonci
[ -n "${NEO_NCI_KEEP:-}" ] && trap - EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
fbas='S 6
1 0.7001713090E+04 0.1819616901E-02
2 0.1051366090E+04 0.1391607961E-01
3 0.2392856900E+03 0.6840532453E-01
4 0.6739744530E+02 0.2331857601E+00
5 0.2151995730E+02 0.4712674392E+00
6 0.7403101300E+01 0.3566185462E+00
L 3
1 0.2084795280E+02 -0.1085069751E+00 0.7162872424E-01
2 0.4808308340E+01 -0.1464516581E+00 0.3459121027E+00
3 0.1344069860E+01 0.1128688581E+01 0.7224699564E+00
L 1
1 0.3581513930E+00 0.1000000000E+01 0.1000000000E+01
'
hbas='S 3
1 18.7311370 0.03349460
2 2.8253937 0.23472695
3 0.6401217 0.81375733
S 1
1 0.1612778 1.0
'
# fhf NAME RFF NEO-EXTRA GROUPS [SHIFT]: SHIFT moves the right F out (the start of the left run);
# FHF_GROUP sets the point group (C1 by default; the atoms lie on the z axis).
fhf() {
  local h a h2 grp=${FHF_GROUP:-C1}
  [ "$grp" = C1 ] || grp="$grp
"
  h=$(awk -v r="$2" 'BEGIN { printf "%.6f", r / 2 }')
  h2=$(awk -v r="$2" -v d="${5:-0}" 'BEGIN { printf "%.6f", r / 2 + d }')
  a=$(awk -v r="$2" 'BEGIN { printf "%.6f", r / 2 - 1.65 }')
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF UNITS=BOHR ICHARG=-1 ICUT=12 ISKPRP=1 \$END
 \$SCF CONV=1.0E-10 \$END
 \$NEO NUNIQN=1 IUNIQN(1)=2 NEOSCF=DIAGZN BASNUC=DZSNB
      NAUXNB=1 IAUXNB(1)=4 NTAUXB=1 $3 \$END
$4
 \$DATA
[FHF]- WITH A SHARED PROTON
$grp
F 9.0 0.0 0.0 -$h
$fbas
H 1.0 0.0 0.0 -$a
$hbas
F 9.0 0.0 0.0 $h2
$fbas
H 0.0 0.0 0.0 $a
$hbas
 \$END
DECK
}
groups() { awk '/^ \$LOC/ { p = 1 } p { print } /^ \$END/ { p = 0 }' "$@"; }
run() { "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>&1; }
final() { awk '/FINAL RHF ENERGY IS/ { e = $5 } END { print e }' "$1.out"; }
# states NAME: the energies of the printed states, one a line.
states() { awk '/^STATE = / { print $NF }' "$1.out"; }
split_of() { awk '/VIBRONIC SPLITTING =/ { print $4 }' "$1.out"; }

for r in 4.2 4.4 4.6; do
  # The left state from the orbitals of a run with the right F 0.3 bohr further out.
  fhf start$r $r "" "" 0.3
  run start$r || say "start$r (status $?)"
  fhf left$r $r "LOCORB=1" ' $GUESS GUESS=MOREAD NORB=22 $END
 $GESNMO GUESS=MOREAD NORB=4 $END'
  awk '/^ \$VEC/ { p = 1 } p { print } /^ \$END/ { p = 0 }' start$r.dat >>left$r.inp
  run left$r || say "left$r (status $?)"
  fhf right$r $r "LOCORB=2" ' $GUESS GUESS=MOREAD NORB=22 $END
 $GESNMO GUESS=MOREAD NORB=4 $END'
  python3 "$root/tests/decks/neo_nci_mirror.py" left$r.dat >>right$r.inp
  run right$r || say "right$r (status $?)"
  python3 - "$(final left$r)" "$(final right$r)" <<'PY' || say "left and right energies at $r"
import sys
a, b = map(float, sys.argv[1:3])
sys.exit(0 if abs(a - b) < 1e-8 else 1)
PY
  # The CI runs start from the left orbitals: NCISYM takes the diagonal from their own SCF.
  fhf nci$r $r "NEONCI=.TRUE." ' $NCIINP NCIPRT=3 $END
 $GUESS GUESS=MOREAD NORB=22 $END
 $GESNMO GUESS=MOREAD NORB=4 $END'
  { groups left$r.dat right$r.dat; awk '/^ \$VEC/ { p = 1 } p { print } /^ \$END/ { p = 0 }' start$r.dat; } >>nci$r.inp
  run nci$r || say "nci$r (status $?)"
  fhf sym$r $r "NEONCI=.TRUE." ' $NCIINP NCISYM=.TRUE. $END
 $GUESS GUESS=MOREAD NORB=22 $END
 $GESNMO GUESS=MOREAD NORB=4 $END'
  { groups left$r.dat right$r.dat; awk '/^ \$VEC/ { p = 1 } p { print } /^ \$END/ { p = 0 }' start$r.dat; } >>sym$r.inp
  run sym$r || say "sym$r (status $?)"
done

# The pair elements printed by NCIPRT=3 against the NEO-HF energies and the printed states.
for r in 4.2 4.4 4.6; do
  python3 - nci$r.out "$(final left$r)" "$(final right$r)" sym$r.out <<'PY' || say "nci$r: the 2x2 problem"
import math, re, sys
out = open(sys.argv[1]).read()
el = {}
for m in re.finditer(r"PAIR\s+(\d+)\s+(\d+)\n(.*?)E TOT =\s*(\S+)", out, re.S):
    s = float(re.search(r"TOTAL OVERLAP =\s*(\S+)", m.group(3)).group(1))
    el[(int(m.group(1)), int(m.group(2)))] = (float(m.group(4)), s)
(h11, s11), (h12, s12), (h22, s22) = el[1, 1], el[1, 2], el[2, 2]
ok = True
for k, e in ((1, float(sys.argv[2])), (2, float(sys.argv[3]))):
    if abs(el[k, k][0] / el[k, k][1] - e) > 1e-8:
        print("H/S of reference", k, el[k, k][0] / el[k, k][1], "NEO-HF", e); ok = False
# HC = SCE as the roots of det(H - E S) = 0, outside korvid's solver. The printed elements carry
# 10 decimals: the tolerance is the roots' first-order response to a half unit of the last digit
# of each of the six numbers, plus 1e-10.
def roots(h11, h12, h22, s11, s12, s22):
    a = s11 * s22 - s12 * s12
    b = -(h11 * s22 + h22 * s11 - 2 * h12 * s12)
    c = h11 * h22 - h12 * h12
    d = math.sqrt(max(b * b - 4 * a * c, 0.0))
    return sorted([(-b - d) / (2 * a), (-b + d) / (2 * a)])
x = [h11, h12, h22, s11, s12, s22]
r0 = roots(*x)
tol = [1e-10, 1e-10]
for i in range(6):
    y = list(x)
    y[i] += 5e-11
    r1 = roots(*y)
    tol = [t + abs(u - v) for t, u, v in zip(tol, r0, r1)]
got = [float(x) for x in re.findall(r"^STATE =\s+\d+ ENERGY =\s*(\S+)", out, re.M)]
print("states", got, "roots", r0, "tolerance", tol)
if len(got) != 2 or any(abs(u - v) > t for u, v, t in zip(r0, got, tol)):
    ok = False
split = float(re.search(r"VIBRONIC SPLITTING =\s*(\S+)", out).group(1))
if abs(split - (got[1] - got[0]) * 219474.63) > 5e-5 or split <= 0:
    print("splitting", split); ok = False
sym = open(sys.argv[4]).read()
gs = [float(x) for x in re.findall(r"^STATE =\s+\d+ ENERGY =\s*(\S+)", sym, re.M)]
ss = float(re.search(r"VIBRONIC SPLITTING =\s*(\S+)", sym).group(1))
if len(gs) != 2 or max(abs(x - y) for x, y in zip(gs, got)) > 1e-8 or abs(ss - split) > 1e-8 * 219474.63:
    print("NCISYM", gs, ss, "full", got, split); ok = False
if not re.search(r"^ ENERG OUT(\s+-?\d+\.\d+){5}$", out, re.M) or not re.search(r"^ SE12 AND SP12 (\s+\d+\.\d+){2}$", out, re.M):
    print("no ENERG OUT / SE12 AND SP12 lines"); ok = False
sys.exit(0 if ok else 1)
PY
done
python3 - "$(split_of nci4.2)" "$(split_of nci4.4)" "$(split_of nci4.6)" <<'PY' || say "the splitting does not fall with F-F"
import sys
a, b, c = map(float, sys.argv[1:4])
print("splittings 4.2 4.4 4.6:", a, b, c)
sys.exit(0 if a > b > c > 0 else 1)
PY

# Replacements, identical sets, the check run, a missing group, two processes (at 4.4 bohr).
fhf fci 4.4 "NEONCI=.TRUE." ' $NCIINP NUCFCI=.TRUE. NUMNCI=4 $END'
groups left4.4.dat right4.4.dat >>fci.inp
run fci || say "fci (status $?)"
[ "$(states fci | wc -l)" = 4 ] || say "fci: not four states"
python3 - "$(states nci4.4 | head -1)" "$(states fci | head -1)" <<'PY' || say "NUCFCI does not lower the ground state"
import sys
a, b = map(float, sys.argv[1:3])
sys.exit(0 if b < a - 1e-6 else 1)
PY
grep -q "SINGULAR" fci.out && say "fci: the overlap of the NUCFCI determinants is singular"
fhf exe 4.4 "NEONCI=.TRUE." ' $NCIINP NUMEXE=2 IEXE(1)=10,11,9,12 NUMNCI=4 CUTNCI=0.0 $END'
groups left4.4.dat right4.4.dat >>exe.inp
run exe || say "exe (status $?)"
for lab in " L   10  11 |          |" " R   10  11 |          |" " L    9  12 |          |" " R    9  12 |          |"; do
  grep -qF -- "$lab" exe.out || say "exe: no eigenvector line [$lab]"
done
python3 - "$(states nci4.4 | head -1)" "$(states exe | head -1)" <<'PY' || say "IEXE replacements raise the ground state"
import sys
a, b = map(float, sys.argv[1:3])
sys.exit(0 if b <= a + 1e-10 else 1)
PY
fhf same 4.4 "NEONCI=.TRUE." ""
{ groups left4.4.dat; groups left4.4.dat | sed 's/LOCEL1/LOCEL2/; s/LOCPR1/LOCPR2/'; } >>same.inp
run same || say "same (status $?)"
grep -q "THE DETERMINANT OVERLAP MATRIX IS SINGULAR:    1 LINEARLY DEPENDENT" same.out || say "same: no dependence message"
python3 - "$(states same)" "$(final left4.4)" "$(split_of same)" <<'PY' || say "same: not one state at the NEO-HF energy with no splitting"
import sys
e = sys.argv[1].split()
sys.exit(0 if len(e) == 1 and abs(float(e[0]) - float(sys.argv[2])) < 1e-8 and float(sys.argv[3]) == 0 else 1)
PY
grep -qiw "nan\|inf\|infinity" same.out && say "same: non-finite numbers"
fhf chk 4.4 "NEONCI=.TRUE." ' $NCIINP NCIRUN=CHECK $END'
run chk || say "chk (status $?)"
grep -q "MEMORY NEEDED FOR NEO-NCI CALC USING 3-STEP TRANSFORMATION:" chk.out || say "chk: no estimate"
grep -q "BEGIN FORMING" chk.out && say "chk: the CI ran"
fhf miss 4.4 "NEONCI=.TRUE." ""
groups left4.4.dat >>miss.inp
run miss && say "miss: ended normally"
grep -qF " NO \$LOCEL2 INPUT FOUND - STOP" miss.out || say "miss: no message"
cp nci4.4.inp np2.inp
run np2 2 && say "np2: ended normally"
grep -qF "THE NEO-NCI RUNS ON ONE PROCESS ONLY" np2.out || say "np2: no refusal"
# The 4.4 bohr CI against the independent recomputation of neo_nci_psi4.py (psi4 integrals and
# numpy over this deck's groups), whose numbers neo_nci.expect keeps. H12 and S12 carry the sign
# of the determinants' orbital order, so their magnitudes are compared.
python3 - nci4.4.out "$root/tests/decks/neo_nci.expect" <<'PY' || say "nci4.4 against the psi4 recomputation"
import re, sys
out = open(sys.argv[1]).read()
ref = {}
for line in open(sys.argv[2]):
    f = line.split("#")[0].split()
    if len(f) == 3: ref[f[0]] = (float(f[1]), float(f[2]))
el = {}
for m in re.finditer(r"PAIR\s+(\d+)\s+(\d+)\n(.*?)E TOT =\s*(\S+)", out, re.S):
    el[(int(m.group(1)), int(m.group(2)))] = (float(m.group(4)), float(re.search(r"TOTAL OVERLAP =\s*(\S+)", m.group(3)).group(1)))
st = [float(x) for x in re.findall(r"^STATE =\s+\d+ ENERGY =\s*(\S+)", out, re.M)]
got = {"H11": el[1, 1][0] / el[1, 1][1], "H22": el[2, 2][0] / el[2, 2][1], "H12": abs(el[1, 2][0]),
       "S12": abs(el[1, 2][1]), "E1": st[0], "E2": st[1],
       "SPLIT": float(re.search(r"VIBRONIC SPLITTING =\s*(\S+)", out).group(1))}
ok = True
for k, (v, t) in ref.items():
    want = abs(v) if k in ("H12", "S12") else v
    print(k, got[k], "psi4/numpy", want, "tolerance", t)
    if abs(got[k] - want) > t: ok = False
sys.exit(0 if ok and len(ref) == 7 else 1)
PY

# The CI in a run with symmetry (C4v about the F-F axis) goes on in C1 by itself: the same states
# as the C1 run.
FHF_GROUP="CNV 4" fhf c4v 4.4 "NEONCI=.TRUE." ""
groups left4.4.dat right4.4.dat >>c4v.inp
run c4v || say "c4v (status $?)"
grep -q "SWITCHING OFF ALL SYMMETRY FOR NEO-NCI" c4v.out || say "c4v: symmetry not switched off"
python3 - "$(states nci4.4)" "$(states c4v)" <<'PY' || say "c4v: not the states of the C1 run"
import sys
a, b = ([float(x) for x in v.split()] for v in sys.argv[1:3])
print("C1", a, "C4v", b)
sys.exit(0 if len(a) == len(b) == 2 and max(abs(x - y) for x, y in zip(a, b)) < 1e-8 else 1)
PY

# Replacements must name orbitals of the sets (a pair left unset reads as orbital 0).
fhf badexe 4.4 "NEONCI=.TRUE." ' $NCIINP NUMEXE=2 IEXE(1)=10,11 $END'
groups left4.4.dat right4.4.dat >>badexe.inp
run badexe && say "badexe: ended normally"
grep -qF "*** IEXE PAIR  2 (   0,   0) NAMES AN ORBITAL OUTSIDE 1 TO  22 ***" badexe.out || say "badexe: no message"

# NCIRUN=DEBUG prints each pair's four orbital matrices in pair order: pair 4 of four determinants
# is (1,4), its bra the right set with columns 10 and 11 exchanged, its ket the left set.
fhf dbg 4.4 "NEONCI=.TRUE." ' $NCIINP NCIRUN=DEBUG NUMEXE=1 IEXE(1)=10,11 NUMNCI=4 $END'
groups left4.4.dat right4.4.dat >>dbg.inp
run dbg || say "dbg (status $?)"
python3 - dbg.out <<'PY' || say "dbg: the pair orbital matrices"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
def matrix(title):
    k = lines.index(title) + 1
    cols, m = [], {}
    while k < len(lines):
        f = lines[k].split()
        if not f or re.fullmatch(r"-+", lines[k].strip()): k += 1; continue
        if all(re.fullmatch(r"\d+", x) for x in f) and len(f) <= 10 and lines[k].startswith("      "):
            cols = [int(x) for x in f]
        elif re.fullmatch(r"\d+", f[0]) and len(f) == len(cols) + 1 and all(re.fullmatch(r"-?\d+\.\d+", x) for x in f[1:]):
            for c, x in zip(cols, f[1:]): m.setdefault(c, []).append(float(x))
        else:
            break
        k += 1
    return m
ok = True
heads = [l for l in lines if re.match(r"^[<|] (ELECTRON|PROTON) VEC +\d+ [|>]$", l)]
if len(heads) != 40: print("headers", len(heads)); ok = False
right = matrix("          RIGHT LOCALIZED ELECTRON ORBS")
left = matrix("          LEFT LOCALIZED ELECTRON ORBS")
bra, ket = matrix("< ELECTRON VEC    4 |"), matrix("| ELECTRON VEC    4 >")
want = dict(right); want[10], want[11] = right[11], right[10]
if bra != want or ket != left or len(bra) != 22: print("pair 4 matrices differ"); ok = False
sys.exit(0 if ok else 1)
PY

# One-centre sets (NUMCNT=1): each localised run has the proton's functions, electronic and
# nuclear, at its own site only. The CI molecule lists the F atoms, then the left site (the
# quantum H), then the right site (the last atom, charge 0, the same functions).
# fhf1 NAME SITES NEO-EXTRA GROUPS: SITES is L, R (the quantum H at that site only) or LR.
fhf1() {
  local h=2.2 a=0.55 sites
  case $2 in
    L) sites="H 1.0 0.0 0.0 -$a
$hbas" ;;
    R) sites="H 1.0 0.0 0.0 $a
$hbas" ;;
    LR) sites="H 1.0 0.0 0.0 -$a
$hbas
H 0.0 0.0 0.0 $a
$hbas" ;;
  esac
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF UNITS=BOHR ICHARG=-1 ICUT=12 ISKPRP=1 \$END
 \$SCF CONV=1.0E-10 \$END
 \$NEO NUNIQN=1 IUNIQN(1)=3 NEOSCF=DIAGZN BASNUC=DZSNB
      $3 \$END
$4
 \$DATA
[FHF]- WITH A SHARED PROTON, ONE-CENTRE SETS
C1
F 9.0 0.0 0.0 -$h
$fbas
F 9.0 0.0 0.0 $h
$fbas
$sites
 \$END
DECK
}
fhf1 oneL L "LOCORB=1" ""
run oneL || say "oneL (status $?)"
fhf1 oneR R "LOCORB=2" ""
run oneR || say "oneR (status $?)"
fhf1 one LR "NAUXNB=1 IAUXNB(1)=4 NTAUXB=1 NEONCI=.TRUE." ' $NCIINP NUMCNT=1 NCIPRT=3 $END'
groups oneL.dat oneR.dat >>one.inp
run one || say "one (status $?)"
python3 - one.out "$(final oneL)" "$(final oneR)" <<'PY' || say "one: the one-centre CI"
import re, sys
out = open(sys.argv[1]).read()
el = {}
for m in re.finditer(r"PAIR\s+(\d+)\s+(\d+)\n(.*?)E TOT =\s*(\S+)", out, re.S):
    el[(int(m.group(1)), int(m.group(2)))] = (float(m.group(4)), float(re.search(r"TOTAL OVERLAP =\s*(\S+)", m.group(3)).group(1)))
ok = True
eL, eR = float(sys.argv[2]), float(sys.argv[3])
print("one-centre left", eL, "right", eR, "H11/S11", el[1, 1][0] / el[1, 1][1], "H22/S22", el[2, 2][0] / el[2, 2][1])
if abs(eL - eR) > 1e-8: ok = False
for k, e in ((1, eL), (2, eR)):
    if abs(el[k, k][0] / el[k, k][1] - e) > 1e-8: ok = False
st = [float(x) for x in re.findall(r"^STATE =\s+\d+ ENERGY =\s*(\S+)", out, re.M)]
split = float(re.search(r"VIBRONIC SPLITTING =\s*(\S+)", out).group(1))
print("states", st, "splitting", split, "S12", el[1, 2][1])
if len(st) != 2 or not split > 0 or not 0 < abs(el[1, 2][1]) < 1: ok = False
sys.exit(0 if ok else 1)
PY

[ $fail = 0 ] && echo "neo_nci: all checks passed"
exit $fail
