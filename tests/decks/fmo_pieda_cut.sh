#!/usr/bin/env bash
# fmo_pieda_cut.sh ROOT BUILD: the pair interaction energy decomposition (IPIEDA=1) of fragments
# cut across covalent bonds, and the bond-detached-atom scan (FMO2-RHF/6-31G, $SCF CONV=1.0E-09,
# the hybrid set of fmo_energies.sh):
# - ethane cut at its C-C bond (angstrom), the one pair bonded across the cut: ES, EX, CT+mix and
#   total are those of fmo_pieda_cut.py (numpy on psi4 1.3.2 integrals, the hybrid orbitals
#   removed exactly: ES -9241.9968, EX -150.1352, CT+mix -45.5726, total -9437.7046 kcal/mol),
#   with the hybrid orbitals removed (IXESP=256, ORSHFT=1E8) to 0.002 and with the default
#   level-shifted ones to 0.004 (their E(1) lies 1.9e-6 Eh higher);
# - the scan (N0BDA=2, R0BDA 1.54 and 1.60 angstrom) of the same ethane, atoms 1 and 2 the two
#   carbons on the z axis, punches the bond lengths and the table of E0BDA, one line per point;
#   its first line is the decomposition of the ethane run at 1.54 (1e-9 Eh); read back into that
#   run (R0BDA 1.54 and that line) the pair's terms all become zero, the BDA energies are the
#   pair's terms, and "Total energy, BDA corrected" E(1) equals E(2) (1e-9); with R0BDA 1.60 the
#   run says "r0bda/e0bda do not match your molecule" for bond 1 and goes on;
# - glycylglycine (bohr) cut at both Calpha-C bonds into three fragments, two pairs bonded and one
#   not, with the ethane bond energies for both bonds and R0BDA the first bond's length and 1.54
#   for the second: only bond 2 is reported as not matching; the decomposition leaves E(2) as the
#   plain FMO2 gives it (1e-9); every row's ES + EX + CT+mix is its total (0.01); a bonded pair's
#   row is its terms less the ethane bond energies (the BDA block holds twice those); the
#   unconnected block is the row of the pair no cut bond joins; EES + EEX + E(CT+mix) + EintBDA is
#   E(2) - E(1) and "Total energy, BDA corrected" is E(1) + EintBDA (0.01 kcal/mol); the
#   unconnected pair with level-shifted hybrids is that with them removed (0.003: left in the
#   neighbour's orbitals, a hybrid shifted by 1E6 once made its EX 34222 kcal/mol);
# - the plain FMO2 run of that glycylglycine prints "The backbone energy EBB": E(1) and the
#   EIJ-EI-EJ and dDIJ*VIJ terms of the two bonded pairs alone (3e-8, the printed digits);
# - a scan without the decomposition (N0BDA without IPIEDA) stops with a message, and so does a
#   scan whose atoms 1 and 2 are not on the z axis ("Atoms 1,2 are not along z-axis") or lie in
#   one fragment ("Atoms 1,2 belong to the same fragment or nfg>2.").
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmopiedacut
fail=0

hyb=" \$FMOHYB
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
 \$END"
deck() {  # deck NAME UNITS FMOPRP-LINES FMO-WORDS BONDS ATOMS
  {
    echo " \$CONTRL RUNTYP=ENERGY $2 NPRINT=-5 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    [ -n "$3" ] && echo " \$FMOPRP $3 \$END"
    echo " \$FMO    $4 \$END"
    echo "$hyb"
    echo " \$FMOBND"; echo "$5"; echo " \$END"
    echo " \$FMOXYZ"; echo "$6"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nC 6\nN 7\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
# Ethane, the two carbons first (the scan moves atoms 1 and 2 along z).
ethane="C 6 0.000000 0.000000 0.000000
C 6 0.000000 0.000000 -1.540000
H 1 0.000000 1.026720 0.363000
H 1 0.889165 -0.513360 0.363000
H 1 -0.889165 -0.513360 0.363000
H 1 0.000000 -1.026720 -1.903000
H 1 -0.889165 0.513360 -1.903000
H 1 0.889165 0.513360 -1.903000"
eth_frag="NFRAG=2 INDAT(1)=1,2,1,1,1,2,2,2"
glygly="N 7 0.000000 0.000000 0.000000
C 6 2.755220 0.000000 0.000000
C 6 3.787977 1.345211 -2.329974
H 1 -0.637112 -0.899574 -1.558107
H 1 -0.637112 -0.899574 1.558107
H 1 3.442796 -1.941654 -0.000000
H 1 3.442796 0.970827 1.681522
O 8 2.606154 1.350473 -4.331456
N 7 6.017556 2.491422 -2.047806
H 1 6.889294 2.414789 -0.351621
C 6 7.232378 3.850503 -4.113804
C 6 10.101863 3.760622 -3.862938
H 1 6.629196 5.819864 -4.089922
H 1 6.699633 2.991988 -5.908774
O 8 11.117601 3.628618 -1.776430
O 8 11.254108 3.842595 -6.116339
H 1 13.058209 3.778052 -5.798427"
gly_frag="NFRAG=3 INDAT(1)=1,1,2,1,1,1,1,2,2,2,2,3,2,2,3,3,3"
gly_bonds=" -2 3 C631 C631
 -11 12 C631 C631"

run() {  # run NAME [may_stop]
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${2:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}

deck eth "" "IPIEDA=1" "$eth_frag" " -1 2 C631 C631" "$ethane"
deck eth_rm "" "IPIEDA=1" "$eth_frag
   IXESP=256 ORSHFT=1E8" " -1 2 C631 C631" "$ethane"
deck scan "" "IPIEDA=1 N0BDA=2 R0BDA(1)=1.54,1.60" "$eth_frag" " -1 2 C631 C631" "$ethane"
deck noscan "" "N0BDA=1 R0BDA(1)=1.54" "$eth_frag" " -1 2 C631 C631" "$ethane"
# The carbons first and fifth: atom 2 is a hydrogen off the z axis. The carbons first and second
# but both in fragment 1: the scan has no bond between atoms 1 and 2 to stretch.
deck offaxis "" "IPIEDA=1 N0BDA=1 R0BDA(1)=1.54" "NFRAG=2 INDAT(1)=1,1,1,1,2,2,2,2" " -1 5 C631 C631" \
  "$(echo "$ethane" | awk 'NR == 2 {c = $0; next} {print} NR == 5 {print c}')"
deck samefrag "" "IPIEDA=1 N0BDA=1 R0BDA(1)=1.54" "NFRAG=2 INDAT(1)=1,1,1,1,2,2,2,2" " -1 5 C631 C631" "$ethane"
deck gly "UNITS=BOHR" "" "$gly_frag" "$gly_bonds" "$glygly"
deck gly_rm "UNITS=BOHR" "IPIEDA=1" "$gly_frag
   IXESP=256 ORSHFT=1E8" "$gly_bonds" "$glygly"
for d in eth eth_rm scan gly gly_rm; do deck_bg run $d; done
deck_wait
run noscan may_stop
run offaxis may_stop
run samefrag may_stop

# The scan's table and the plain run's bond lengths, read back.
e0=$(awk '/e0bda\(1\)=/ {getline; print $1 "," $2 "," $3 "," $4; exit}' scan.dat)
r0=$(awk '/n0bda= +2 r0bda\(1\)=/ {getline; print $1; exit}' gly.dat)
if [ -z "$e0" ] || [ -z "$r0" ]; then
  echo "FAIL: no E0BDA table in scan.dat ('$e0') or no bond lengths in gly.dat ('$r0')"
  exit 1
fi
deck eth_back "" "IPIEDA=1 R0BDA(1)=1.54
   E0BDA(1)=$e0" "$eth_frag" " -1 2 C631 C631" "$ethane"
deck eth_far "" "IPIEDA=1 R0BDA(1)=1.60
   E0BDA(1)=$e0" "$eth_frag" " -1 2 C631 C631" "$ethane"
deck gly_bda "UNITS=BOHR" "IPIEDA=1 R0BDA(1)=$r0,1.54
   E0BDA(1)=$e0
   E0BDA(5)=$e0" "$gly_frag" "$gly_bonds" "$glygly"
for d in eth_back eth_far gly_bda; do deck_bg run $d; done
deck_wait

python3 - "$e0" <<'PY' || fail=1
import re, sys
K = 627.51
e0 = [float(x) for x in sys.argv[1].split(",")]
bad = []
def text(name): return open(name + ".out").read()
def rows(name):
    t = text(name)
    part = t.split("Two-body FMO properties.")[1].split("Euncorr(2)")[0]
    out = {}
    for l in part.splitlines():
        if re.match(r"^ +\d+ +\d+ [NS]1 ", l):
            f = l.split()
            # Fixed columns (a wide value runs into its neighbour): dE F10.3, d F9.3, tot F10.3,
            # ES F10.3, EX F9.3, CT F9.3 after the 31 columns of I, J, letter, Z, R, Q.
            v = [float("inf") if "*" in l[p:p + w] else float(l[p:p + w])
                 for p, w in ((31, 10), (41, 9), (50, 10), (60, 10), (70, 9), (79, 9))]
            out[(int(f[0]), int(f[1]))] = dict(zip(("de", "d", "tot", "es", "ex", "ct"), v))
    return out
def energy(name, n):
    return float(re.findall(r"molecule: Euncorr\(%d\)= +(\S+)" % n, text(name))[-1])
def line(name, pat):
    m = re.findall(pat + r" +(\S+)", text(name))
    return float(m[-1]) if m else None

ref = dict(es=-9241.9968, ex=-150.1352, ct=-45.5726, tot=-9437.7046)
for name, tol in (("eth_rm", 2e-3), ("eth", 4e-3)):
    r = rows(name)[(2, 1)]
    for k, v in ref.items():
        if abs(r[k] - v) > tol:
            bad.append("%s pair %s %.3f, numpy %.4f" % (name, k, r[k], v))

# The scan's first point is the ethane run at 1.54.
r = rows("eth")[(2, 1)]
for k, x in zip(("es", "ex", "ct"), e0[:3]):
    if abs(x * K - r[k]) > 1e-3:
        bad.append("scan point 1 %s %.10f is not the ethane run's %.3f" % (k, x, r[k]))
nlines = re.findall(r"e0bda\(1\)=\n((?:.*\n){2})", open("scan.dat").read())
if not nlines or len(nlines[0].split()) != 8:
    bad.append("the scan did not punch two lines of four E0BDA values")
else:
    p2 = [float(x) for x in nlines[0].split()[4:]]
    if abs(p2[0] - e0[0]) < 1e-4:
        bad.append("the second scan point has the first point's ES %s" % p2)
    if p2[3] != 0.0:
        bad.append("the scan's dispersion value without correlation is %s" % p2[3])
if "r0bda(1)=" not in open("scan.dat").read():
    bad.append("the scan punched no bond lengths")

# Read back into the run it came from.
r = rows("eth_back")[(2, 1)]
if any(abs(r[k]) > 2e-3 for k in ("es", "ex", "ct", "tot")):
    bad.append("ethane with its own bond energies: the pair keeps %s" % r)
bdac = line("eth_back", r"Total energy, BDA corrected Euncorr\(1\)=")
if bdac is None or abs(bdac - energy("eth_back", 2)) > 1e-9:
    bad.append("ethane BDA-corrected E(1) %s, E(2) %.9f" % (bdac, energy("eth_back", 2)))
for k, pat, x in (("ES", "EESBDA", e0[0]), ("EX", "EEXBDA", e0[1]), ("CT", r"E\(CT\+mix\)BDA", e0[2])):
    v = line("eth_back", pat)
    if v is None or abs(v - x * K) > 2e-3:
        bad.append("ethane BDA %s %s, not %.3f" % (k, v, x * K))
if "do not match your molecule" in text("eth_back"):
    bad.append("ethane at its own bond length is reported as not matching")
m = re.findall(r"r0bda/e0bda do not match your molecule +(\d+)", text("eth_far"))
if m != ["1"]:
    bad.append("ethane with R0BDA 1.60: mismatch lines %s" % m)

# Glycylglycine in three fragments.
t = text("gly_bda")
m = re.findall(r"r0bda/e0bda do not match your molecule +(\d+)", t)
if m != ["2"]:
    bad.append("glycylglycine mismatch lines %s, not bond 2 alone" % m)
if abs(energy("gly_bda", 2) - energy("gly", 2)) > 1e-9 or abs(energy("gly_bda", 1) - energy("gly", 1)) > 1e-9:
    bad.append("the decomposition moved E(1) or E(2) of glycylglycine")
rb, rr = rows("gly_bda"), rows("gly_rm")
if sorted(rb) != [(2, 1), (3, 1), (3, 2)]:
    bad.append("glycylglycine rows %s" % sorted(rb))
for p, v in rb.items():
    if abs(v["es"] + v["ex"] + v["ct"] - v["tot"]) > 0.01:
        bad.append("glycylglycine pair %s: ES + EX + CT %.3f, total %.3f" % (p, v["es"] + v["ex"] + v["ct"], v["tot"]))
esum = sum(e0[:3]) * K
for p in ((2, 1), (3, 2)):
    for k, x in zip(("es", "ex", "ct"), e0[:3]):
        if abs(rb[p][k] - (rr[p][k] - x * K)) > 0.01:
            bad.append("bonded pair %s %s %.3f is not its uncorrected %.3f less %.3f" % (p, k, rb[p][k], rr[p][k], x * K))
    if abs(rb[p]["tot"] - (rr[p]["tot"] - esum)) > 0.01:
        bad.append("bonded pair %s total %.3f is not %.3f less %.3f" % (p, rb[p]["tot"], rr[p]["tot"], esum))
for k in ("es", "ex", "ct", "tot"):
    if abs(rb[(3, 1)][k] - rr[(3, 1)][k]) > 3e-3:
        bad.append("unconnected pair %s: shifted hybrids %.3f, removed %.3f" % (k, rb[(3, 1)][k], rr[(3, 1)][k]))
u = {k: line("gly_bda", pat) for k, pat in (("es", "E'ES "), ("ex", "E'EX "), ("ct", r"E'\(CT\+mix\) "), ("tot", "E'int "))}
for k in u:
    if u[k] is None or abs(u[k] - rb[(3, 1)][k]) > 2e-3:
        bad.append("unconnected block %s %s, row 3-1 %.3f" % (k, u[k], rb[(3, 1)][k]))
ebda = line("gly_bda", "EintBDA")
if ebda is None or abs(ebda - 2 * esum) > 2e-3:
    bad.append("EintBDA %s, twice the bond's %.3f" % (ebda, 2 * esum))
s = sum(line("gly_bda", pat) for pat in ("EES  ", "EEX  ", r"E\(CT\+mix\)"))
e1, e2 = energy("gly_bda", 1), energy("gly_bda", 2)
if abs(s + ebda - (e2 - e1) * K) > 0.01:
    bad.append("EES + EEX + E(CT+mix) + EintBDA %.3f, E(2) - E(1) %.3f" % (s + ebda, (e2 - e1) * K))
bdac = line("gly_bda", r"Total energy, BDA corrected Euncorr\(1\)=")
if bdac is None or abs(bdac - (e1 + ebda / K)) > 1e-5:
    bad.append("glycylglycine BDA-corrected E(1) %s, E(1) + EintBDA %.9f" % (bdac, e1 + ebda / K))
# The plain run's backbone: E(1) and the rows of the two bonded pairs (distance zero), not the
# pair 3-1 that no cut bond joins.
plain = {}
for m in re.finditer(r"^ +(\d+) +(\d+) N1 +-?\d+ +(\d+\.\d+) +-?\d+\.\d+ +-?\d+\.\d+ +(-?\d+\.\d+) +(-?\d+\.\d+) +-?\d+\.\d+$",
                     text("gly"), re.M):
    plain[(int(m.group(1)), int(m.group(2)))] = (float(m.group(3)), float(m.group(4)) + float(m.group(5)))
ebb = line("gly", r"The backbone energy EBBuncorr\(2\)=")
if sorted(plain) != [(2, 1), (3, 1), (3, 2)] or [plain[p][0] for p in ((2, 1), (3, 2))] != [0.0, 0.0]:
    bad.append("plain glycylglycine pair rows %s" % plain)
elif ebb is None or abs(ebb - (energy("gly", 1) + plain[(2, 1)][1] + plain[(3, 2)][1])) > 3e-8:
    bad.append("backbone energy %s, E(1) plus the bonded pairs' terms %.9f" %
               (ebb, energy("gly", 1) + plain[(2, 1)][1] + plain[(3, 2)][1]))
if "Total energy, BDA corrected" in text("gly_rm"):
    bad.append("a run without bond energies prints a BDA-corrected E(1)")
if "needs the pair decomposition" not in text("noscan"):
    bad.append("N0BDA without IPIEDA does not stop")
if "Atoms 1,2 are not along z-axis" not in text("offaxis") or "Euncorr(1)" in text("offaxis"):
    bad.append("a scan whose atoms 1 and 2 are off the z axis does not stop")
if "Atoms 1,2 belong to the same fragment or nfg>2." not in text("samefrag") or "Euncorr(1)" in text("samefrag"):
    bad.append("a scan whose atoms 1 and 2 are in one fragment does not stop")
for b in bad:
    print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
exit $fail
