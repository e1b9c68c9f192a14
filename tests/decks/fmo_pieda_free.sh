#!/usr/bin/env bash
# fmo_pieda_free.sh ROOT BUILD: the free-state pair decomposition (IPIEDA=2), its three runs
# chained as a user runs them (RHF/6-31G, bohr, $SCF CONV=1.0E-09): the zero-body run (FMO0,
# MAXAOC) punches the free monomers' energies and keeps their densities; the free-state pass
# (IREST=2 MAXIT=1 on that file, EFMO0 read) punches epl0ds and eint0; the normal pass reads all
# three. Checked against korvid's own plain runs and identities:
# - every free-state pass converges both monomers in its one sweep;
# - water dimer, free-state pass: no "Mismatch in E0DFT"; each monomer's energy less its EPL0d is
#   the plain RHF energy of that water alone (1e-8); EPL0d + EPL0s is the monomer's converged SCF
#   energy in the free partner's field less its first-iteration energy (1e-9, the printed
#   digits); the pair row's EPL0I+J + Ees0 + Eex0 + Ectmix0 is its total (0.003) and eint0 holds
#   the row's terms (2e-6 hartree); the punched terms are those of fmo_pieda_water2.py (numpy on
#   psi4 1.3.2 integrals, the free-state part): EPL0d 0.0005153978, 0.0006676406, EPL0s
#   -0.0010337065, -0.0013389980 hartree (1e-9), ES0 -10.6097, EX0 5.7903, CT0 -1.8614 kcal/mol
#   (2e-4, the reference's digits);
# - the normal pass: each monomer's EPLd*PLd is its energy in the normal pass less that of the
#   free-state pass (0.002 kcal/mol); Euncorr(0) is the sum of the plain waters' energies, E(2)
#   and both passes' total PIEDA energy the plain RHF dimer's (1e-8); EIB is E(2) - E(0) and EIB0
#   the free-state pair total (0.002); the PL-state block is that of the plain decomposition
#   (IPIEDA=1) in fmo_pieda_water2.py (ES -12.2992, EX 5.5505, CT+mix -1.5562, total -8.3048);
# - the free-state pass on 4 processes in two groups punches the same terms (1e-9); with
#   MODORB=3 (orbital energies kept, the monomers start from the file's orbitals) too (1e-8); so
#   does the free-state pass of IPIEDA=1 (1e-10), with the plain one-body table, no summary and
#   its total PIEDA energy the dimer's (1e-8);
# - three waters with the pair 3-1 separated (RESDIM=1.0): its free-state row has no EPL0I+J, no
#   Eex0 and no Ectmix0, its total is its Ees0; the other rows' EPL0I+J are the sums of their
#   monomers' EPL0d and EPL0s (printed digits); the normal pass's EIB is E(2) - E(0) (0.002);
# - ethane cut at its C-C bond (zero-body run of the capped sides, MAXAOC=24): the free-state pass
#   reports no mismatch and its total PIEDA energy and E(2) are the plain RHF ethane's (1e-8);
# - Li+ 12 bohr from a water (an SCF pair, RESDIM=0): the water is polarised (EPL0d above 3e-5
#   hartree) while the orbitals hardly overlap: Eex0 stays below 1e-6 hartree (measured from the
#   free monomers, not from the polarised ones, whose EPL0d it would otherwise take).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmopiedafree
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
lithium="LI 3 0.0 -12.0 0.0"

head() {  # head RUNTYP
  echo " \$CONTRL RUNTYP=$1 UNITS=BOHR NPRINT=-5 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME ICHARG ATOMS...
  local name=$1 q=$2; shift 2
  { head ENERGY | sed "s/UNITS=BOHR/UNITS=BOHR ICHARG=$q/"
    echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME RUNTYP INDAT FMO-WORDS FMOPRP-LINES ATOMS...
  local name=$1 rt=$2 indat=$3 words=$4 prp=$5; shift 5
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    head "$rt"
    [ -n "$prp" ] && printf '%s\n' "$prp"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nLI 3\nC 6\nO 8\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC: in its own scratch directory scr_NAME
  KORVID_SCRATCH=$PWD/scr_$1 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; }
}
# The values of a keyword of a punched $fmoprp group (NAME.dat), four to a card (cards end at 80).
punched() {  # punched NAME KEYWORD
  awk -v k="$2(1)=" 'index($0, k) {on = 1; v = $0; sub(/.*=/, "", v); next}
    on && /\$end|=/ {on = 0} on {v = v " " $0}
    END {n = split(v, f, " "); for (q = 1; q <= n; ++q) printf "%s%s", f[q], (q == n ? "\n" : q % 4 ? "," : ",\n ")}' "$1.dat"
}
# resume FREE NAME: NAME's scratch directory holds FREE's density file (every process's copy)
resume() {
  mkdir -p "scr_$2"
  local f
  for f in scr_"$1"/"$1".F30*; do cp "$f" "scr_$2/$2.F40${f##*.F30}"; done
}

plain wa 0 "$water_a"
plain wb 0 "$water_b"
plain dimer 0 "$water_a" "$water_b"
for d in wa wb dimer; do run $d 1; done

# One chain: zero-body run, free-state pass, normal pass; NAME_0, NAME_fs, NAME_np.
chain() {  # chain NAME MODORB INDAT WORDS ATOMS...
  local name=$1 modorb=$2 indat=$3 words=$4; shift 4
  fmo "${name}_0" FMO0 "$indat" "$words" " \$FMOPRP MODORB=$modorb MAXAOC=13 \$END" "$@"
  run "${name}_0" 1
  local e0
  e0=$(punched "${name}_0" efmo0)
  fmo "${name}_fs" ENERGY "$indat" "$words" " \$FMOPRP MODORB=$modorb IPIEDA=2 IREST=2 MAXIT=1
 EFMO0(1)=$e0 \$END" "$@"
  resume "${name}_0" "${name}_fs"
  run "${name}_fs" 1
  fmo "${name}_np" ENERGY "$indat" "$words" " \$FMOPRP MODORB=$modorb IPIEDA=2
 EFMO0(1)=$e0
 EPL0DS(1)=$(punched "${name}_fs" epl0ds)
 EINT0(1)=$(awk 'index($0, "eint0(1)=") {sub(/.*=/, ""); $1 = $1; gsub(/ /, ","); print}' "${name}_fs.dat") \$END" "$@"
  run "${name}_np" 1
}
chain w 1 1,1,1,2,2,2 "" "$water_a" "$water_b"
chain w3 3 1,1,1,2,2,2 "" "$water_a" "$water_b"
chain li 1 1,1,1,2 "RESDIM=0 ICHARG(1)=0,1" "$water_a" "$lithium"
chain tri 1 1,1,1,2,2,2,3,3,3 "RESDIM=1.0" "$water_a" "$water_b" "$water_c"

# The free-state pass in two groups, on the zero-body run's per-process files.
fmo wg_0 FMO0 1,1,1,2,2,2 "" " \$GPXJ NGROUP=2 \$END
 \$FMOPRP MODORB=1 MAXAOC=13 \$END" "$water_a" "$water_b"
run wg_0 4
sed 's/^ \$FMOPRP MODORB=1 IPIEDA/ $GPXJ NGROUP=2 $END\n $FMOPRP MODORB=1 IPIEDA/; s/^w_fs$/wg_fs/' w_fs.inp >wg_fs.inp
resume wg_0 wg_fs
run wg_fs 4
# The free-state pass of the plain decomposition (IPIEDA=1): the same terms, the plain one-body table.
sed 's/IPIEDA=2/IPIEDA=1/; s/^w_fs$/w1_fs/' w_fs.inp >w1_fs.inp
resume w_0 w1_fs
run w1_fs 1

# Ethane cut at its C-C bond (hybrid orbitals of the 6-31G carbon): zero-body run with the
# capped sides, then the free-state pass of the pair that is the whole molecule.
ethane="C 6 0.0000000000 0.0000000000 0.0000000000
H 1 0.0000000000 1.9402194670 0.6859705339
H 1 1.6802782087 -0.9701097335 0.6859705339
H 1 -1.6802782087 -0.9701097335 0.6859705339
C 6 0.0000000000 0.0000000000 -2.9101780224
H 1 0.0000000000 -1.9402194670 -3.5961485563
H 1 -1.6802782087 0.9701097335 -3.5961485563
H 1 1.6802782087 0.9701097335 -3.5961485563"
hybrid=" \$FMOHYB
 C631 9 5
 1 0  -0.069673   0.187252  -0.000000  -0.000000
       0.378348   0.191016  -0.000000  -0.000000   0.192055
 0 1   1.005848   0.003937   0.000000  -0.000000
      -0.000000  -0.038595   0.000000  -0.000000  -0.000000
 0 1  -0.069673   0.187252  -0.178355   0.308919
      -0.126116   0.191016  -0.090536   0.156812  -0.064018
 0 1  -0.069673   0.187252   0.356709   0.000000
      -0.126116   0.191016   0.181071   0.000000  -0.064018
 0 1  -0.069673   0.187252  -0.178355  -0.308919
      -0.126116   0.191016  -0.090536  -0.156812  -0.064018
 \$END
 \$FMOBND
 -1 5 C631 C631
 \$END"
plain eth 0 "$ethane"
run eth 1
fmo eth_0 FMO0 1,1,1,1,2,2,2,2 "" " \$FMOPRP MODORB=1 MAXAOC=24 \$END
$hybrid" "$ethane"
run eth_0 1
fmo eth_fs ENERGY 1,1,1,1,2,2,2,2 "" " \$FMOPRP MODORB=1 IPIEDA=2 IREST=2 MAXIT=1
 EFMO0(1)=$(punched eth_0 efmo0) \$END
$hybrid" "$ethane"
resume eth_0 eth_fs
run eth_fs 1

python3 - "$(awk '/FINAL RHF ENERGY IS/ {print $5}' wa.out | tail -1)" \
  "$(awk '/FINAL RHF ENERGY IS/ {print $5}' wb.out | tail -1)" \
  "$(awk '/FINAL RHF ENERGY IS/ {print $5}' dimer.out | tail -1)" \
  "$(awk '/FINAL RHF ENERGY IS/ {print $5}' eth.out | tail -1)" <<'PY' || fail=1
import re, sys
ewa, ewb, edimer, eeth = map(float, sys.argv[1:5])
bad = []
def near(what, a, b, tol):
    if not abs(a - b) <= tol:
        bad.append("%s: %.10f against %.10f (tolerance %g)" % (what, a, b, tol))
def text(n): return open(n + ".out").read()
def punch(n):
    t = open(n + ".dat").read()
    epl = t.split("epl0ds(1)=")[1].split("eint0(1)=")[0]
    return [float(x) for x in epl.split()], [float(x) for x in t.split("eint0(1)=")[1].split("$end")[0].split()]
def efmo(t, i):  # the monomer's energy of the last sweep
    return float(re.findall(r"iFrag= +%d EFMO= +([-\d.]+)" % i, t)[-1])
def total(t, pat):
    return float(re.findall(re.escape(pat) + r" +(\S+)", t)[-1])
def pair_row(t):  # the values after the fixed columns (2I5,1X,A1,I1,I3,F7.2,F8.4)
    for l in t.split("Two-body FMO properties.")[-1].splitlines():
        if re.match(r"^ +2 +1 [NS]1 ", l):
            return l[31:]
    return None
def fields(body, widths):
    out, at = [], 0
    for w in widths:
        out.append(float(body[at:at + w])); at += w
    return out
def onebody(t, i):
    part = t.split("One-body FMO properties.")[1]
    for l in part.splitlines():
        m = re.match(r"^ +%d\(.{8},L1\)(.*)" % i, l)
        if m:
            s = m.group(1)
            return [float(s[k:k + 9]) for k in range(0, 36, 9)]
    return None

# ---- the water dimer
for name in ("w_fs", "w3_fs", "wg_fs", "li_fs", "w1_fs", "eth_fs"):
    t = text(name)
    if "FMO iter  1,    2 fragment(s) converged" not in t or "Layer 1 converged in  1 iterations" not in t:
        bad.append(name + ": its one sweep does not converge every monomer")
fs, np_ = text("w_fs"), text("w_np")
if pair_row(fs) is None or "Two-body FMO properties." not in np_:
    for b in bad + ["the water dimer's passes have no pair rows"]:
        print("FAIL: " + b)
    raise SystemExit(1)
epl, eint0 = punch("w_fs")
if "Mismatch in E0DFT" in fs:
    bad.append("w_fs reports a mismatch of the free monomers' energies")
for i, eplain in ((1, ewa), (2, ewb)):
    near("water %d free energy (pass energy less EPL0d)" % i, efmo(fs, i) - epl[i - 1], eplain, 1e-8)
# Each monomer's SCF in the free-state pass: converged less first iteration.
blocks = re.split(r"Running RHF +energy for monomer", fs)[1:]
for b in blocks:
    i = int(b.split()[0].rstrip(","))
    it1 = float(re.search(r"^ +1 +0 +0 +(-\d+\.\d+)", b, re.M).group(1))
    fin = float(re.search(r"FINAL RHF ENERGY IS +(\S+)", b).group(1))
    near("water %d EPL0d + EPL0s" % i, epl[i - 1] + epl[2 + i - 1], fin - it1, 1e-9)
    if not epl[i - 1] > 0 or not epl[i - 1] + epl[2 + i - 1] < 0:
        bad.append("water %d: EPL0d %g, EPL0 %g" % (i, epl[i - 1], epl[i - 1] + epl[2 + i - 1]))
row = pair_row(fs)
tot, epl0ij, es0, ex0, ct0 = fields(row, [10, 9, 10, 9, 10, 9, 9])[2:]
near("free pair EPL0I+J", epl0ij, sum(epl[:4]) * 627.51, 1.5e-3)
near("free pair EPL0I+J + Ees0 + Eex0 + Ectmix0", epl0ij + es0 + ex0 + ct0, tot, 3e-3)
for k, v in enumerate((es0, ex0, ct0)):
    near("eint0(%d)" % (k + 1), eint0[k], v / 627.51, 2e-6)
for k, v in enumerate((0.0005153978, 0.0006676406, -0.0010337065, -0.0013389980)):
    near("EPL0DS(%d) against the numpy reference" % (k + 1), epl[k], v, 1e-9)
for k, v in enumerate((-10.6097, 5.7903, -1.8614)):
    near("eint0(%d) against the numpy reference" % (k + 1), eint0[k] * 627.51, v, 2e-4)
near("free-state pass PIEDA total", total(fs, "The total PIEDA energy Euncorr(2)="), edimer, 1e-8)
# The normal pass.
for i in (1, 2):
    near("water %d EPLd*PLd" % i, onebody(np_, i)[3], (efmo(np_, i) - efmo(fs, i)) * 627.51, 2e-3)
e0 = total(np_, "molecule: Euncorr(0)=")
e2 = total(np_, "molecule: Euncorr(2)=")
near("E(0)", e0, ewa + ewb, 1e-8)
near("E(2)", e2, edimer, 1e-8)
near("normal pass PIEDA total", total(np_, "The total PIEDA energy Euncorr(2)="), edimer, 1e-8)
near("EIB", total(np_, "Internal binding                     EIB      "), (e2 - e0) * 627.51, 2e-3)
near("EIB0", total(np_, "Internal binding (free state)        EIB0     "), tot, 2e-3)
near("EES0 read back", total(np_, "Electrostatic (free state)          EES0   "), es0, 1e-3)
for pat, v in (("EES  ", -12.2992), ("EEX  ", 5.5505), ("E(CT+mix)", -1.5562), ("Eint  ", -8.3048)):
    near("PL state %s" % pat.strip(), total(np_, pat), v, 2e-3)
# ---- the same terms from groups and from stored orbital energies
for name, tol in (("wg_fs", 1e-9), ("w3_fs", 1e-8), ("w1_fs", 1e-10)):
    e, i0 = punch(name)
    for k, (a, b) in enumerate(zip(e + i0, epl + eint0)):
        near("%s punch value %d" % (name, k + 1), a, b, tol)
near("w3_np E(2)", total(text("w3_np"), "molecule: Euncorr(2)="), edimer, 1e-8)
t1 = text("w1_fs")
near("IPIEDA=1 free-state pass PIEDA total", total(t1, "The total PIEDA energy Euncorr(2)="), edimer, 1e-8)
if "EPL0d" in t1 or "PIEDA summary" in t1:
    bad.append("the IPIEDA=1 free-state pass prints the free-state analysis")
# ---- three waters, the pair 3-1 separated
t = text("tri_fs")
rows = {}
for l in t.split("Two-body FMO properties.")[-1].splitlines():
    m = re.match(r"^ +(\d) +(\d) ([NS])1 ", l)
    if m:
        rows[(int(m.group(1)), int(m.group(2)))] = (m.group(3), fields(l[31:], [10, 9, 10, 9, 10, 9, 9]))
epl_t, _ = punch("tri_fs")
if sorted(rows) != [(2, 1), (3, 1), (3, 2)] or rows[(3, 1)][0] != "S" or rows[(2, 1)][0] != "N":
    bad.append("tri_fs pair rows %s" % rows)
else:
    de, d, tot, epl0ij, es0, ex0, ct0 = rows[(3, 1)][1]
    if epl0ij != 0 or ex0 != 0 or abs(ct0) > 1e-3 or abs(tot - es0) > 1e-3:
        bad.append("separated pair 3-1 in the free-state pass: %s" % (rows[(3, 1)][1],))
    for p, (i, j) in (((2, 1), (2, 1)), ((3, 2), (3, 2))):
        near("tri_fs pair %s EPL0I+J" % (p,), rows[p][1][3],
             (epl_t[i - 1] + epl_t[3 + i - 1] + epl_t[j - 1] + epl_t[3 + j - 1]) * 627.51, 1.5e-3)
tn = text("tri_np")
near("three waters: EIB", total(tn, "Internal binding                     EIB      "),
     (total(tn, "molecule: Euncorr(2)=") - total(tn, "molecule: Euncorr(0)=")) * 627.51, 2e-3)
# ---- ethane cut at its C-C bond
t = text("eth_fs")
if "Mismatch in E0DFT" in t:
    bad.append("eth_fs reports a mismatch of the free monomers' energies")
near("ethane: free-state pass PIEDA total", total(t, "The total PIEDA energy Euncorr(2)="), eeth, 1e-8)
near("ethane: E(2)", total(t, "molecule: Euncorr(2)="), eeth, 1e-8)
# ---- Li+ beside a water
epl_li, eint_li = punch("li_fs")
if not epl_li[0] > 3e-5:
    bad.append("the water beside Li+ is not polarised: EPL0d %g" % epl_li[0])
if not abs(eint_li[1]) < 1e-6:
    bad.append("Li+ 12 bohr from water: Eex0 %g" % eint_li[1])
for b in bad:
    print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
exit $fail
