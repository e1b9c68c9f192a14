#!/usr/bin/env bash
# fmo_pieda_corr.sh ROOT BUILD: the pair decomposition of correlated FMO runs (MP2, default frozen
# core, and CCSD; 6-31G, bohr, $SCF CONV=1.0E-09), the waters of fmo_pieda.sh. References: korvid's
# plain RHF, MP2 and CCSD runs of the same atoms, fmo_pieda_water2.py (numpy on psi4 1.3.2
# integrals, the RHF terms and the MP2 correlation energies of the pair and of its monomers free,
# polarised by the free partner and converged) and identities:
# - IPIEDA=1 of the water dimer with MP2: Ees, Eex and Ect+mix are those of the RHF decomposition
#   (-12.2992, 5.5505, -1.5562 kcal/mol, 0.002), Edisp is the pair's correlation energy less its
#   converged monomers' (-0.6817, 0.002) and Edelta(2) - Edelta(1) (0.001), the summary's EDI is the
#   column; with CCSD the same ES, EX and CT+mix and Edisp = Edelta(2) - Edelta(1) (0.001);
# - the three runs of IPIEDA=2 with MP2 (zero-body run, free-state pass, normal pass; see
#   fmo_pieda_free.sh): the zero-body run punches 2N energies; the free-state pass sweeps once,
#   reports no mismatch and punches 3N values: EPL0d and EPL0s those of the RHF reference (1e-9),
#   EPL0DI = Ec(monomer in the free partner's field) - Ec(free monomer) of the reference
#   (0.0003821737, 0.0001420745 hartree; 1e-9) and eint0 the reference's ES0, EX0, CT0 (2e-4
#   kcal/mol) and Edisp0 (-0.6302, 2e-4); its E(0) lines are the sums of the plain waters' MP2 and
#   RHF energies and their difference, its total PIEDA lines the plain dimer's MP2 and RHF energies
#   and their difference (1e-8); the pair row's EPL0I+J + Ees0 + Eex0 + Ectmix0 + Edisp0 is its
#   total (0.003); the normal pass: the same total PIEDA lines (1e-8), EPLd*DI of each monomer the
#   reference's Ec(converged monomer) - Ec(in the free partner's field) (0.0329, 0.0186 kcal/mol;
#   0.002), EIB = Ecorr(2) - Ecorr(0) and EIB-EPL0DI-EDI0-EPL*DI = Euncorr(2) - Euncorr(0) (0.002);
# - the free-state pass on 4 processes in two groups punches the same terms (1e-9), and so does
#   that of IPIEDA=1 (1e-10), whose total PIEDA lines are the dimer's too (1e-8);
# - three waters, the pair 3-1 separated (RESDIM=1.0, RCORSD=1.0) or uncorrelated within RESDIM
#   (RESDIM=2.0, RCORSD=1.0): that pair's Edisp0 and Edisp are 0, every row's terms sum to its total
#   (less EPL0I+J in the free-state pass, 0.003), and the normal pass's EIB and uncorrelated EIB are
#   E(2) - E(0) at both levels (0.002);
# - IPIEDA=2 with CCSD: the free-state pass's total PIEDA energy is the plain dimer's CCSD energy
#   (1e-8) and its EPL0DI differs from MP2's;
# - ethane cut at its C-C bond (angstrom, MP2): the pair's Ees, Eex and Ect+mix are the RHF ones
#   of fmo_pieda_cut.py (-9241.9968, -150.1352, -45.5726 kcal/mol, level-shifted hybrids: 0.004),
#   its Edisp is Edelta(2) - Edelta(1) (0.001); the scan at 1.54 angstrom (N0BDA=1) punches the four
#   terms of that pair as E0BDA, Edisp the fourth; read back, the pair's terms are all zero, EDIBDA
#   is the punched fourth term and the "Total energy, BDA corrected" lines of E(1) are Ecorr(2),
#   Euncorr(2) and Edelta(2) (1e-9); the free-state pass from the zero-body run of the capped
#   sides reports no mismatch and its total PIEDA lines and Ecorr(2) are the plain MP2 and RHF
#   energies of ethane (1e-8);
# - a correlated free-state or normal pass given the efmo0 list of an RHF zero-body run stops with
#   "The pair decomposition of a correlated run needs EFMO0 with the correlated and the uncorrelated".
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmopiedacorr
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

top() {  # top RUNTYP METHOD-WORDS
  echo " \$CONTRL RUNTYP=$1 UNITS=BOHR NPRINT=-5 $2 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME METHOD-WORDS ATOMS...
  local name=$1 m=$2; shift 2
  { top ENERGY "$m"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME RUNTYP METHOD-WORDS INDAT FMO-WORDS FMOPRP-LINES ATOMS...
  local name=$1 rt=$2 m=$3 indat=$4 words=$5 prp=$6; shift 6
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "$rt" "$m"
    [ -n "$prp" ] && printf '%s\n' "$prp"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]: in its own scratch directory scr_NAME
  KORVID_SCRATCH=$PWD/scr_$1 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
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

mp2="MPLEVL=2"
cc="CCTYP=CCSD"
plain wa "$mp2" "$water_a"
plain wb "$mp2" "$water_b"
plain dimer "$mp2" "$water_a" "$water_b"
plain dimer_cc "$cc" "$water_a" "$water_b"
for d in wa wb dimer dimer_cc; do deck_bg run $d 1; done
deck_wait

fmo p1 ENERGY "$mp2" 1,1,1,2,2,2 "" " \$FMOPRP MODORB=1 IPIEDA=1 \$END" "$water_a" "$water_b"
fmo p1_cc ENERGY "$cc" 1,1,1,2,2,2 "" " \$FMOPRP MODORB=1 IPIEDA=1 \$END" "$water_a" "$water_b"
deck_bg run p1 1; deck_bg run p1_cc 1
deck_wait

# One chain: zero-body run, free-state pass, normal pass; NAME_0, NAME_fs, NAME_np.
chain() {  # chain NAME METHOD-WORDS INDAT WORDS ATOMS...
  local name=$1 m=$2 indat=$3 words=$4; shift 4
  fmo "${name}_0" FMO0 "$m" "$indat" "$words" " \$FMOPRP MODORB=1 MAXAOC=13 \$END" "$@"
  run "${name}_0" 1
  local e0
  e0=$(punched "${name}_0" efmo0)
  fmo "${name}_fs" ENERGY "$m" "$indat" "$words" " \$FMOPRP MODORB=1 IPIEDA=2 IREST=2 MAXIT=1
 EFMO0(1)=$e0 \$END" "$@"
  resume "${name}_0" "${name}_fs"
  run "${name}_fs" 1
  fmo "${name}_np" ENERGY "$m" "$indat" "$words" " \$FMOPRP MODORB=1 IPIEDA=2
 EFMO0(1)=$e0
 EPL0DS(1)=$(punched "${name}_fs" epl0ds)
 EINT0(1)=$(awk 'index($0, "eint0(1)=") {sub(/.*=/, ""); $1 = $1; gsub(/ /, ","); print}' "${name}_fs.dat") \$END" "$@"
  run "${name}_np" 1
  return $fail
}
deck_bg chain w "$mp2" 1,1,1,2,2,2 "" "$water_a" "$water_b"
deck_bg chain wcc "$cc" 1,1,1,2,2,2 "" "$water_a" "$water_b"
deck_bg chain tri "$mp2" 1,1,1,2,2,2,3,3,3 "RESDIM=1.0 RCORSD=1.0" "$water_a" "$water_b" "$water_c"
deck_bg chain trn "$mp2" 1,1,1,2,2,2,3,3,3 "RESDIM=2.0 RCORSD=1.0" "$water_a" "$water_b" "$water_c"
deck_wait

# The free-state pass in two groups, on the zero-body run's per-process files.
fmo wg_0 FMO0 "$mp2" 1,1,1,2,2,2 "" " \$GPXJ NGROUP=2 \$END
 \$FMOPRP MODORB=1 MAXAOC=13 \$END" "$water_a" "$water_b"
run wg_0 4
sed 's/^ \$FMOPRP MODORB=1 IPIEDA/ $GPXJ NGROUP=2 $END\n $FMOPRP MODORB=1 IPIEDA/; s/^w_fs$/wg_fs/' w_fs.inp >wg_fs.inp
resume wg_0 wg_fs
run wg_fs 4
# The free-state pass of the plain decomposition (IPIEDA=1).
sed 's/IPIEDA=2/IPIEDA=1/; s/^w_fs$/w1_fs/' w_fs.inp >w1_fs.inp
resume w_0 w1_fs
run w1_fs 1
# The efmo0 list of an RHF zero-body run (two energies) for an MP2 free-state pass.
fmo r_0 FMO0 "" 1,1,1,2,2,2 "" " \$FMOPRP MODORB=1 MAXAOC=13 \$END" "$water_a" "$water_b"
run r_0 1
sed "s/^ EFMO0(1)=.*/ EFMO0(1)=$(punched r_0 efmo0) \$END/; s/^w_fs$/rw_fs/" w_fs.inp >rw_fs.inp
resume r_0 rw_fs
run rw_fs 1 may_stop
sed "s/^ EFMO0(1)=.*/ EFMO0(1)=$(punched r_0 efmo0)/; s/^w_np$/rw_np/" w_np.inp >rw_np.inp
run rw_np 1 may_stop

# Ethane cut at its C-C bond (angstrom, the molecule and hybrid set of fmo_pieda_cut.sh): the
# decomposition of its one pair, the bond-detached-atom scan at the same length and its bond
# energies read back.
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
 -1 2 C631 C631
 \$END"
ethane="C 6 0.000000 0.000000 0.000000
C 6 0.000000 0.000000 -1.540000
H 1 0.000000 1.026720 0.363000
H 1 0.889165 -0.513360 0.363000
H 1 -0.889165 -0.513360 0.363000
H 1 0.000000 -1.026720 -1.903000
H 1 -0.889165 0.513360 -1.903000
H 1 0.889165 0.513360 -1.903000"
cut() {  # cut NAME FMOPRP-LINES
  fmo "$1" ENERGY "$mp2" 1,2,1,1,1,2,2,2 "" " \$FMOPRP $2 \$END
$hybrid" "$ethane"
  sed -i 's/UNITS=BOHR //; s/^O 8$/C 6/' "$1.inp"
}
cut eth "IPIEDA=1"
cut scan "IPIEDA=1 N0BDA=1 R0BDA(1)=1.54"
deck_bg run eth 1; deck_bg run scan 1
deck_wait
e0bda=$(awk '/e0bda\(1\)=/ {getline; print $1 "," $2 "," $3 "," $4; exit}' scan.dat)
cut eth_back "IPIEDA=1 R0BDA(1)=1.54
   E0BDA(1)=${e0bda:-0}"
# The free-state pass of the same ethane from the zero-body run of its capped sides.
cut eth_0 "MODORB=1 MAXAOC=24"
sed -i 's/RUNTYP=ENERGY/RUNTYP=FMO0/' eth_0.inp
plain eth_plain "$mp2" "$ethane"
sed -i 's/UNITS=BOHR //' eth_plain.inp
deck_bg run eth_back 1; deck_bg run eth_0 1; deck_bg run eth_plain 1
deck_wait
cut eth_fs "MODORB=1 IPIEDA=2 IREST=2 MAXIT=1
 EFMO0(1)=$(punched eth_0 efmo0)"
resume eth_0 eth_fs
run eth_fs 1

energies() {  # energies NAME: its RHF and MP2 (or CCSD) energies
  awk '/FINAL RHF ENERGY IS/ {r = $5} /E\(MP2\)=/ {m = $NF} /CCSD    ENERGY:/ {m = $3} END {print r, m}' "$1.out"
}
python3 - $(energies wa) $(energies wb) $(energies dimer) $(energies dimer_cc) $(energies eth_plain) <<'PY' || fail=1
import re, sys
rwa, mwa, rwb, mwb, rdim, mdim, rdcc, cdim, reth, meth = map(float, sys.argv[1:11])
bad = []
k = 627.51
def near(what, a, b, tol):
    if not abs(a - b) <= tol:
        bad.append("%s: %.10f against %.10f (tolerance %g)" % (what, a, b, tol))
def text(n): return open(n + ".out").read()
def punch(n):
    t = open(n + ".dat").read()
    epl = t.split("epl0ds(1)=")[1].split("eint0(1)=")[0]
    return [float(x) for x in epl.split()], [float(x) for x in t.split("eint0(1)=")[1].split("$end")[0].split()]
def total(t, pat):
    v = re.findall(re.escape(pat) + r" +(\S+)", t)
    return float(v[-1].rstrip(")")) if v else float("nan")
def rows(t, free):  # every pair row's values after its fixed columns (2I5,1X,A1,I1,I3,F7.2,F8.4)
    widths = [10, 9, 10, 9, 10, 9, 9, 9] if free else [10, 9, 10, 10, 9, 9, 9]
    names = ("de d tot epl0 es ex ct di" if free else "de d tot es ex ct di").split()
    out = {}
    for l in t.split("Two-body FMO properties.")[-1].splitlines():
        m = re.match(r"^ +(\d) +(\d) ([CNS])1 ", l)
        if m:
            body, at, v = l[31:], 0, {"letter": m.group(3)}
            for n, w in zip(names, widths):
                v[n] = float(body[at:at + w]); at += w
            out[(int(m.group(1)), int(m.group(2)))] = v
    return out
def onebody(t, i, n):
    for l in t.split("One-body FMO properties.")[1].splitlines():
        m = re.match(r"^ +%d\(.{8},L1\)(.*)" % i, l)
        if m:
            return [float(m.group(1)[q:q + 9]) for q in range(0, 9 * n, 9)]
    return None
def levels(t, n):  # Ecorr(n), Euncorr(n), Edelta(n)
    return [total(t, "Total energy of the molecule: E%s(%d)=" % (lab, n)) for lab in ("corr  ", "uncorr", "delta ")]
def pieda(t):
    return [total(t, "The total PIEDA energy E%s(2)=" % lab) for lab in ("corr  ", "uncorr", "delta ")]

# ---- IPIEDA=1
for name, ref_di in (("p1", -0.6817), ("p1_cc", None)):
    t = text(name)
    r = rows(t, False).get((2, 1))
    if r is None or r["letter"] != "C":
        bad.append("%s: no correlated pair row (%s)" % (name, r)); continue
    for key, v in (("es", -12.2992), ("ex", 5.5505), ("ct", -1.5562)):
        near("%s pair %s" % (name, key), r[key], v, 2e-3)
    near("%s Edisp = Edelta(2) - Edelta(1)" % name, r["di"], (levels(t, 2)[2] - levels(t, 1)[2]) * k, 1e-3)
    if ref_di is not None:
        near("%s Edisp against the numpy reference" % name, r["di"], ref_di, 2e-3)
    near("%s summary EDI" % name, total(t, "Dispersion (PL state)                 EDI  "), r["di"], 1e-3)
    near("%s row total" % name, r["es"] + r["ex"] + r["ct"] + r["di"], r["tot"], 3e-3)

# ---- the water dimer, IPIEDA=2 with MP2
e0 = [float(x) for x in open("w_0.dat").read().split("efmo0(1)=")[1].split("$end")[0].split()]
if len(e0) != 4:
    bad.append("the MP2 zero-body run punches %d energies, not 4" % len(e0))
fs, np_ = text("w_fs"), text("w_np")
if "Layer 1 converged in  1 iterations" not in fs or fs.count("Running RHF      energy for monomer") != 2:
    bad.append("w_fs: not one sweep of the two monomers")
if "Mismatch in E0DFT" in fs:
    bad.append("w_fs reports a mismatch of the free monomers' energies")
epl, eint0 = punch("w_fs")
if len(epl) != 6:
    bad.append("w_fs punches %d epl0ds values, not 6" % len(epl))
else:
    for q, v in enumerate((0.0005153978, 0.0006676406, -0.0010337065, -0.0013389980, 0.0003821737, 0.0001420745)):
        near("EPL0DS(%d) against the numpy reference" % (q + 1), epl[q], v, 1e-9)
for q, v in enumerate((-10.6097, 5.7903, -1.8614, -0.6302)):
    near("eint0(%d) against the numpy reference" % (q + 1), eint0[q] * k, v, 2e-4)
for t, name in ((fs, "free-state pass"), (np_, "normal pass")):
    for lab, a, b in zip(("corr", "uncorr", "delta"), levels(t, 0), (mwa + mwb, rwa + rwb, mwa + mwb - rwa - rwb)):
        near("%s E%s(0)" % (name, lab), a, b, 1e-8)
    for lab, a, b in zip(("corr", "uncorr", "delta"), pieda(t), (mdim, rdim, mdim - rdim)):
        near("%s total PIEDA E%s(2)" % (name, lab), a, b, 1e-8)
r = rows(fs, True).get((2, 1))
if r is None:
    bad.append("w_fs has no pair row")
else:
    near("free-state row's terms", r["epl0"] + r["es"] + r["ex"] + r["ct"] + r["di"], r["tot"], 3e-3)
    near("free-state row's Edisp0", r["di"], eint0[3] * k, 1e-3)
    for i in (1, 2):
        near("free-state row EPL0DI of water %d" % i, onebody(fs, i, 4)[3], epl[4 + i - 1] * k, 1e-3)
for i, v in ((1, 0.0329), (2, 0.0186)):
    row = onebody(np_, i, 6)
    near("water %d EPLd*DI" % i, row[5], v, 2e-3)
    near("water %d EPL0DI read back" % i, row[3], epl[4 + i - 1] * k, 1e-3)
ec2, eu2, _ = levels(np_, 2)
ec0, eu0, _ = levels(np_, 0)
near("EIB = Ecorr(2) - Ecorr(0)", total(np_, "Internal binding                     EIB      "), (ec2 - ec0) * k, 2e-3)
near("uncorrelated EIB = Euncorr(2) - Euncorr(0)", total(np_, "(Uncorr. int. bind.) EIB-EPL0DI-EDI0-EPL*DI   "),
     (eu2 - eu0) * k, 2e-3)
near("normal pass EDI", total(np_, "Dispersion (PL state)                 EDI  "), -0.6817, 2e-3)
# ---- groups
e, i0 = punch("wg_fs")
for q, (a, b) in enumerate(zip(e + i0, epl + eint0)):
    near("wg_fs punch value %d" % (q + 1), a, b, 1e-9)
if len(e) != len(epl):
    bad.append("wg_fs punches %d epl0ds values" % len(e))
e, i0 = punch("w1_fs")
for q, (a, b) in enumerate(zip(e + i0, epl + eint0)):
    near("w1_fs punch value %d" % (q + 1), a, b, 1e-10)
for lab, a, b in zip(("corr", "uncorr", "delta"), pieda(text("w1_fs")), (mdim, rdim, mdim - rdim)):
    near("IPIEDA=1 free-state pass total PIEDA E%s(2)" % lab, a, b, 1e-8)
# ---- three waters
for name, letter in (("tri", "S"), ("trn", "N")):
    for suffix in ("fs", "np"):
        t = text(name + "_" + suffix)
        rr = rows(t, suffix == "fs")
        if sorted(rr) != [(2, 1), (3, 1), (3, 2)] or rr[(3, 1)]["letter"] != letter:
            bad.append("%s_%s pair rows %s" % (name, suffix, rr)); continue
        if rr[(3, 1)]["di"] != 0:
            bad.append("%s_%s: pair 3-1 (%s) has Edisp %s" % (name, suffix, letter, rr[(3, 1)]["di"]))
        for p, v in rr.items():
            if p != (3, 1) and not v["di"] < 0:
                bad.append("%s_%s: pair %s Edisp %s" % (name, suffix, p, v["di"]))
            s = v["es"] + v["ex"] + v["ct"] + v["di"] + (v["epl0"] if suffix == "fs" else 0)
            near("%s_%s pair %s terms" % (name, suffix, p), s, v["tot"], 3e-3)
    t = text(name + "_np")
    ec2, eu2, _ = levels(t, 2)
    ec0, eu0, _ = levels(t, 0)
    near("%s EIB" % name, total(t, "Internal binding                     EIB      "), (ec2 - ec0) * k, 2e-3)
    near("%s uncorrelated EIB" % name, total(t, "(Uncorr. int. bind.) EIB-EPL0DI-EDI0-EPL*DI   "), (eu2 - eu0) * k, 2e-3)
# ---- CCSD
t = text("wcc_fs")
near("CCSD free-state pass total PIEDA", pieda(t)[0], cdim, 1e-8)
near("CCSD free-state pass uncorrelated total PIEDA", pieda(t)[1], rdcc, 1e-8)
ecc, _ = punch("wcc_fs")
if len(ecc) != 6 or abs(ecc[4] - epl[4]) < 1e-6:
    bad.append("CCSD EPL0DI %s (MP2's %s)" % (ecc[4:], epl[4:]))
near("CCSD normal pass total PIEDA", pieda(text("wcc_np"))[0], cdim, 1e-8)
# ---- ethane cut at its C-C bond
t = text("eth")
r = rows(t, False).get((2, 1))
e0bda = [float(x) for x in open("scan.dat").read().split("e0bda(1)=")[1].split()[:4]]
if r is None or r["letter"] != "C":
    bad.append("cut ethane: no correlated pair row (%s)" % r)
else:
    # The RHF terms of fmo_pieda_cut.py, the hybrid orbitals level-shifted.
    for key, v in (("es", -9241.9968), ("ex", -150.1352), ("ct", -45.5726)):
        near("cut ethane pair %s" % key, r[key], v, 4e-3)
    near("cut ethane Edisp = Edelta(2) - Edelta(1)", r["di"], (levels(t, 2)[2] - levels(t, 1)[2]) * k, 1e-3)
    for q, key in enumerate(("es", "ex", "ct", "di")):
        near("scan's E0BDA(%d)" % (q + 1), e0bda[q] * k, r[key], 1e-3)
tb = text("eth_back")
rb = rows(tb, False).get((2, 1), {})
if any(abs(rb.get(key, 1)) > 5e-4 for key in ("de", "tot", "es", "ex", "ct", "di")):
    bad.append("the bond energies read back leave the pair %s" % rb)
for lab, want in zip(("corr  ", "uncorr", "delta "), levels(tb, 2)):
    near("BDA corrected E%s(1)" % lab.strip(), total(tb, "Total energy, BDA corrected E%s(1)=" % lab), want, 1e-9)
near("EDIBDA", total(tb, "Dispersion (BDA)                 EDIBDA"), e0bda[3] * k, 1e-3)
t = text("eth_fs")
if "Mismatch in E0DFT" in t:
    bad.append("eth_fs reports a mismatch of the free monomers' energies")
for lab, a, b in zip(("corr", "uncorr", "delta"), pieda(t), (meth, reth, meth - reth)):
    near("cut ethane free-state pass total PIEDA E%s(2)" % lab, a, b, 1e-8)
near("cut ethane free-state pass Ecorr(2)", levels(t, 2)[0], meth, 1e-8)
# ---- the refusal
for name in ("rw_fs", "rw_np"):
    if "The pair decomposition of a correlated run needs EFMO0 with the correlated and the uncorrelated" not in text(name):
        bad.append("%s: an MP2 decomposition on an RHF efmo0 list does not stop" % name)
for b in bad:
    print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
exit $fail
