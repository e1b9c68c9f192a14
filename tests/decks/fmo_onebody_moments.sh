#!/usr/bin/env bash
# fmo_onebody_moments.sh ROOT BUILD: the fragments' own moments in the one-body table (RHF/6-31G,
# bohr, $SCF CONV=1.0E-09). A water with a neon 30 bohr away: the neon's field reaches the water
# through its point charges, which are zero, so the water's monomer is the free water and its row
# holds the plain water's dipole. Checked against korvid's plain runs of the water (which agree with
# psi4 1.3.2, RHF/6-31G on the same bohr geometry: dipole (0, 1.0347851042, 0) e bohr, 1e-6;
# korvid prints debye, 2.541766 debye to e bohr) and identities:
# - FMO2 with $ELMOM IEMOM=3: the heading "E DX DY DZ"; the water's row dipole is the plain
#   water's (6e-6 debye: the row prints five decimals); each fragment's Q= and O= lines follow its
#   row; the rows' dipoles, quadrupoles and octopoles sum to the one-body moment lines
#   "Dipole moment D(xyz),DA(1)=" and the two below it (1.2e-5, two rows' rounding);
# - 4 processes in two groups print the same rows;
# - IEMOM=0: no moment columns, no Q= lines, no heading;
# - FMO2-MP2: the heading "Ecorr Euncorr DX DY DZ", the water's row holds the plain MP2 and RHF
#   energies (1e-8) and the RHF dipole;
# - two layers (the water in layer 2, 6-31G; layer 1 STO-3G): the water's row of layer 1 has no
#   dipole, that of layer 2 the plain 6-31G water's;
# - the free-state pair decomposition (IPIEDA=2), its three runs chained (zero-body run, free-state
#   pass, normal pass): both passes' rows print the plain water's dipole after the decomposition
#   columns; for two waters (each polarised by the other) both passes' rows sum to DA(1).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmo1mom
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
neon="NE 10 0.0 0.0 30.0"

head() {  # head NPRINT RUNTYP CONTRL-WORDS
  echo " \$CONTRL RUNTYP=$2 UNITS=BOHR NPRINT=$1 $3 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME CONTRL-WORDS ATOMS...
  local name=$1 words=$2; shift 2
  { head 7 ENERGY "$words"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS INDAT FMO-WORDS OTHER-LINES LIBRARY ATOMS...
  local name=$1 words=$2 indat=$3 fwords=$4 other=$5 library=$6; shift 6
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    head -5 "${rt:-ENERGY}" "$words"
    [ -n "$other" ] && printf '%s\n' "$other"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $fwords \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$library"; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC
  KORVID_SCRATCH=$PWD/scr_$1 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; }
}
lib=$'H 1\nO 8\nNE 10'
# The two layers' libraries: STO-3G for layer 1, 6-31G for layer 2.
lib2=$'H 1\n STO 3\n\nO 8\n STO 3\n\nNE 10\n STO 3\n\nH-2 1\n N31 6\n\nO-2 8\n N31 6\n\nNE-2 10\n N31 6\n'
m3=" \$ELMOM IEMOM=3 \$END"

plain wa "" "$water_a"
plain wa_mp2 "MPLEVL=2" "$water_a"
fmo f2 "" 1,1,1,2 "" "$m3" "$lib" "$water_a" "$neon"
fmo f2_groups "" 1,1,1,2 "" "$m3
 \$GPXJ NGROUP=2 \$END" "$lib" "$water_a" "$neon"
fmo f2_q0 "" 1,1,1,2 "" " \$ELMOM IEMOM=0 \$END" "$lib" "$water_a" "$neon"
fmo f2_mp2 "MPLEVL=2" 1,1,1,2 "" "" "$lib" "$water_a" "$neon"
fmo f2_layers "" 1,1,1,2 "NLAYER=2 LAYER(1)=2,1" "" "$lib2" "$water_a" "$neon"
sed -i '/\$BASIS/d' f2_layers.inp
for n in wa wa_mp2 f2 f2_q0 f2_mp2 f2_layers; do run $n 1; done
run f2_groups 4

# The values of a keyword of a punched $fmoprp group (NAME.dat), four to a card (cards end at 80).
punched() {  # punched NAME KEYWORD
  awk -v k="$2(1)=" 'index($0, k) {on = 1; v = $0; sub(/.*=/, "", v); next}
    on && /\$end|=/ {on = 0} on {v = v " " $0}
    END {n = split(v, f, " "); for (q = 1; q <= n; ++q) printf "%s%s", f[q], (q == n ? "\n" : q % 4 ? "," : ",\n ")}' "$1.dat"
}
resume() {  # resume FREE NAME: NAME's scratch directory holds FREE's density file
  mkdir -p "scr_$2"
  local f
  for f in scr_"$1"/"$1".F30*; do cp "$f" "scr_$2/$2.F40${f##*.F30}"; done
}
chain() {  # chain NAME INDAT ATOMS...: NAME_0, NAME_fs, NAME_np
  local name=$1 indat=$2; shift 2
  rt=FMO0 fmo "${name}_0" "" "$indat" "" " \$FMOPRP MODORB=1 MAXAOC=13 \$END" "$lib" "$@"
  run "${name}_0" 1
  local e0
  e0=$(punched "${name}_0" efmo0)
  fmo "${name}_fs" "" "$indat" "" " \$FMOPRP MODORB=1 IPIEDA=2 IREST=2 MAXIT=1
 EFMO0(1)=$e0 \$END" "$lib" "$@"
  resume "${name}_0" "${name}_fs"
  run "${name}_fs" 1
  fmo "${name}_np" "" "$indat" "" " \$FMOPRP MODORB=1 IPIEDA=2
 EFMO0(1)=$e0
 EPL0DS(1)=$(punched "${name}_fs" epl0ds)
 EINT0(1)=$(awk 'index($0, "eint0(1)=") {sub(/.*=/, ""); $1 = $1; gsub(/ /, ","); print}' "${name}_fs.dat") \$END" \
    "$lib" "$@"
  run "${name}_np" 1
}
chain pn 1,1,1,2 "$water_a" "$neon"
chain pw 1,1,1,2,2,2 "$water_a" "$water_b"

python3 - <<'PY' || fail=1
import re
bad = []
def near(what, a, b, tol):
    if a is None or b is None or not abs(a - b) <= tol:
        bad.append("%s: %s against %s (tolerance %g)" % (what, a, b, tol))
def text(n): return open(n + ".out").read()
def table(t):  # the one-body table's lines
    part = t.split("One-body FMO properties.")[-1]
    return part.split("Total energy of the molecule")[0].splitlines()
def rows(t):  # {(fragment, layer): [values after the label]} with the Q= and O= lines of each fragment
    out, last = {}, None
    lines = table(t)
    for k, l in enumerate(lines):
        m = re.match(r"^ +(\d+)\(.{8},L(\d)\)(.*)$", l)
        if m:
            last = (int(m.group(1)), int(m.group(2)))
            out[last] = {"v": m.group(3)}
        elif last and l.startswith("        Q="):
            out[last]["Q"] = [float(l[10 + 10 * q:20 + 10 * q]) for q in range(6)]
        elif last and l.startswith("        O="):
            # (with several processes other lines may fall between the two halves)
            nxt = next(x for x in lines[k + 1:] if re.match(r"^ {10}( *-?\d+\.\d{5}){5}$", x))
            out[last]["O"] = [float(l[10 + 10 * q:20 + 10 * q]) for q in range(5)] + \
                             [float(nxt[10 + 10 * q:20 + 10 * q]) for q in range(5)]
    return out
def fixed(s, widths):
    out, at = [], 0
    for w in widths:
        out.append(float(s[at:at + w])); at += w
    if s[at:].strip():
        raise ValueError("more columns: [%s]" % s[at:])
    return out
def plain_dipole(n):
    t = text(n)
    i = t.rindex("(DEBYE)")
    return [float(x) for x in t[i:].splitlines()[1].split()[:3]]
def final(n, what):
    return float(re.findall(what + r" +(-?\d+\.\d+)", text(n))[-1])
def level1(t):  # the one-body moment lines
    def after(pat, n):
        l = [x for x in t.split("molecule: Euncorr(1)=")[-1].splitlines() if pat in x][0]
        return [float(l.split("=")[1][k:k + w]) for k, w in n]
    d = after("Dipole moment D(xyz),DA(1)=", [(0, 13), (13, 13), (26, 13)])
    lines = t.split("molecule: Euncorr(1)=")[-1].splitlines()
    q = [float(x) for x in lines[[k for k, x in enumerate(lines) if "Q(XX,YY,ZZ)=" in x][0]].split("=")[1].split()]
    q += [float(x) for x in lines[[k for k, x in enumerate(lines) if "(XY,XZ,YZ)=" in x][0]].split("=")[1].split()]
    o = []
    for pat in ("(XXX,XXY,XXZ,XYY)=", "(YYY,YYZ,XZZ,YZZ)=", "(ZZZ,XYZ)="):
        s = lines[[k for k, x in enumerate(lines) if pat in x][0]].split("=")[1]
        o += [float(s[k:k + 11]) for k in range(0, len(s.rstrip()), 11)]
    return d, q, o
# psi4 1.3.2 against korvid's plain water (the property step prints debye).
dref = plain_dipole("wa")
near("plain water dipole (e bohr) against psi4", dref[1] / 2.541766, 1.0347851042, 1e-6)
for k in (0, 2):
    near("plain water dipole %d against psi4" % k, dref[k] / 2.541766, 0.0, 1e-6)

# ---- FMO2, IEMOM=3
t = text("f2")
if not re.search(r"^ {28}E {11}DX {7}DY {7}DZ$", t, re.M):
    bad.append("f2: no heading E DX DY DZ")
r = rows(t)
try:
    w = fixed(r[(1, 1)]["v"], [17, 10, 10, 10])
    ne = fixed(r[(2, 1)]["v"], [17, 10, 10, 10])
except (KeyError, ValueError) as e:
    bad.append("f2 rows: %s" % e)
    w = ne = None
if w:
    near("f2 water energy", w[0], final("wa", "FINAL RHF ENERGY IS"), 1e-8)
    for k in range(3):
        near("f2 water dipole %d" % k, w[1 + k], dref[k], 6e-6)
    d, q, o = level1(t)
    for k in range(3):
        near("f2 rows' dipole %d against DA(1)" % k, w[1 + k] + ne[1 + k], d[k], 1.2e-5)
    if not all("Q" in r[f] and "O" in r[f] for f in ((1, 1), (2, 1))):
        bad.append("f2: a fragment without its Q= and O= lines")
    else:
        for k in range(6):
            near("f2 rows' quadrupole %d" % k, r[(1, 1)]["Q"][k] + r[(2, 1)]["Q"][k], q[k], 1.2e-5)
        for k in range(10):
            near("f2 rows' octopole %d" % k, r[(1, 1)]["O"][k] + r[(2, 1)]["O"][k], o[k], 1.2e-5)
def numbers(r):  # every value of the rows and their moment lines, fragment by fragment
    out = []
    for key in sorted(r):
        out += [(key, float(x)) for x in re.findall(r"-?\d+\.\d+", r[key]["v"])]
        out += [(key, x) for x in r[key].get("Q", []) + r[key].get("O", [])]
    return out
a, b = numbers(rows(t)), numbers(rows(text("f2_groups")))
if len(a) != len(b) or len(a) != 2 * 4 + 2 * 16 or any(p[0] != q[0] or abs(p[1] - q[1]) > 1.1e-5 for p, q in zip(a, b)):
    bad.append("f2_groups prints another one-body table: %s against %s" % (b, a))
# ---- IEMOM=0
t = text("f2_q0")
r = rows(t)
try:
    fixed(r[(1, 1)]["v"], [17]); fixed(r[(2, 1)]["v"], [17])
except (KeyError, ValueError) as e:
    bad.append("f2_q0 rows: %s" % e)
if "Q=" in "\n".join(table(t)) or "DX" in "\n".join(table(t)):
    bad.append("f2_q0 prints moments in the one-body table")
# ---- MP2
t = text("f2_mp2")
if not re.search(r"^ {26}Ecorr {11}Euncorr {8}DX {8}DY {8}DZ$", t, re.M):
    bad.append("f2_mp2: no heading Ecorr Euncorr DX DY DZ")
try:
    w = fixed(rows(t)[(1, 1)]["v"], [17, 17, 10, 10, 10])
    near("f2_mp2 water Ecorr", w[0], final("wa_mp2", "E\\(MP2\\)="), 1e-8)
    near("f2_mp2 water Euncorr", w[1], final("wa", "FINAL RHF ENERGY IS"), 1e-8)
    for k in range(3):
        near("f2_mp2 water dipole %d" % k, w[2 + k], dref[k], 6e-6)
except (KeyError, ValueError) as e:
    bad.append("f2_mp2 rows: %s" % e)
# ---- two layers
r = rows(text("f2_layers"))
try:
    fixed(r[(1, 1)]["v"], [17])
    w = fixed(r[(1, 2)]["v"], [17, 10, 10, 10])
    fixed(r[(2, 1)]["v"], [17, 10, 10, 10])
    near("f2_layers water energy of layer 2", w[0], final("wa", "FINAL RHF ENERGY IS"), 1e-8)
    for k in range(3):
        near("f2_layers water dipole %d" % k, w[1 + k], dref[k], 6e-6)
except (KeyError, ValueError) as e:
    bad.append("f2_layers rows: %s" % e)
# ---- the pair decomposition's passes
for name, heading, widths in (("_fs", "EPL0d    EPL0s    EPL0    EPL0DI     DX        DY        DZ", [9] * 4),
                              ("_np", "EPL0d     EPL0s     EPL0     EPLd*PLd        DX       DY       DZ", [9] * 4)):
    for chain in ("pn", "pw"):
        t = text(chain + name)
        if heading not in t:
            bad.append("%s%s: no heading [%s]" % (chain, name, heading))
        try:
            r = rows(t)
            v = [fixed(r[(i, 1)]["v"], widths + [10, 10, 10]) for i in (1, 2)]
        except (KeyError, ValueError) as e:
            bad.append("%s%s rows: %s" % (chain, name, e))
            continue
        if chain == "pn":
            for k in range(3):
                near("%s%s water dipole %d" % (chain, name, k), v[0][4 + k], dref[k], 6e-6)
        d = [float(x) for x in re.findall(r"DA\(1\)= *(.*)", t)[-1].split()[:3]]
        for k in range(3):
            near("%s%s rows' dipole %d against DA(1)" % (chain, name, k), v[0][4 + k] + v[1][4 + k], d[k], 1.2e-5)
for b in bad:
    print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
exit $fail
