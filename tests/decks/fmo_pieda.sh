#!/usr/bin/env bash
# fmo_pieda.sh ROOT BUILD: the pair interaction energy decomposition (IPIEDA=1, FMO2-RHF/6-31G,
# bohr, $SCF CONV=1.0E-09):
# - the water dimer in two fragments: the pair's ES, EX, CT+mix and total are those of
#   fmo_pieda_water2.py (numpy on psi4 1.3.2 integrals: ES -12.2992, EX 5.5505, CT+mix -1.5562,
#   total -8.3048 kcal/mol; 0.002, the printed digits);
# - the water trimer: every row's ES + EX + CT+mix is its total (0.01, the rounding of the
#   columns); with RESDIM=1.0 the pair 3-1 is separated, with no exchange or charge transfer and
#   a total equal to its ES of the run without approximations (the monomers are the same); the
#   summary's EES, EEX and E(CT+mix) are the column sums and Eint is E(2) - E(1) (0.01);
# - water and a neon atom 37 bohr apart, as an SCF pair (RESDIM=0): every term prints as zero;
# - NBODY=3 with IPIEDA stops with "PIEDA has to be run as gas phase RUNTYP=ENERGY,".
# The free-state analysis (IPIEDA=2) is fmo_pieda_free.sh.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmopieda
fail=0

deck() {  # deck NAME NFRAG FMOPRP-WORDS FMO-WORDS ATOMS
  local indat
  indat=$(for f in $(seq 1 "$2"); do printf '%s,%s,%s,' "$f" "$f" "$f"; done)
  indat=${indat%,}
  [ "$1" = far ] && indat=1,1,1,2
  {
    echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMOPRP MODORB=1 $3 \$END"
    echo " \$FMO    NFRAG=$2 INDAT(1)=$indat $4 \$END"
    echo " \$FMOXYZ"; echo "$5"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\nNE 10\n'; echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME [may_stop]
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${2:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
w1="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
w2="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
w3="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
deck dimer 2 "IPIEDA=1" "" "$w1
$w2"
deck tri 3 "IPIEDA=1" "RESDIM=0" "$w1
$w2
$w3"
deck tri_sep 3 "IPIEDA=1" "RESDIM=1.0" "$w1
$w2
$w3"
deck far 2 "IPIEDA=1" "RESDIM=0" "$w1
NE 10 0.0 0.0 37.0"
deck three 3 "IPIEDA=1" "NBODY=3" "$w1
$w2
$w3"
for d in dimer tri tri_sep far; do run $d; done
run three may_stop

python3 - <<'PY' || fail=1
import re
def rows(name):
    text = open(name + ".out").read()
    part = text.split("Two-body FMO properties.")[1].split("Euncorr(2)")[0]
    out = {}
    for l in part.splitlines():
        if re.match(r"^ +\d+ +\d+ [NS]1 ", l):
            f = l.split()
            out[(int(f[0]), int(f[1]))] = dict(letter=f[2], de=float(f[6]), d=float(f[7]), tot=float(f[8]),
                                               es=float(f[9]), ex=float(f[10]), ct=float(f[11]))
    return text, out
bad = []
text, r = rows("dimer")
want = dict(es=-12.2992, ex=5.5505, ct=-1.5562, tot=-8.3048)
for k, v in want.items():
    if abs(r[(2, 1)][k] - v) > 2e-3:
        bad.append("water dimer %s %s, not %s" % (k, r[(2, 1)][k], v))
for name in ("tri", "tri_sep"):
    text, r = rows(name)
    if len(r) != 3:
        bad.append("%s has %d pair rows" % (name, len(r)))
    for p, v in r.items():
        if abs(v["es"] + v["ex"] + v["ct"] - v["tot"]) > 0.01:
            bad.append("%s pair %s: ES + EX + CT %.3f is not its total %.3f" % (name, p, v["es"] + v["ex"] + v["ct"], v["tot"]))
    summ = {k: float(re.findall(pat + r" +(\S+)", text)[-1]) for k, pat in
            (("es", r"EES  "), ("ex", r"EEX  "), ("ct", r"E\(CT\+mix\)"), ("eint", r"Eint  "))}
    for k in ("es", "ex", "ct"):
        if abs(summ[k] - sum(v[k] for v in r.values())) > 0.01:
            bad.append("%s summary %s %.3f is not the column sum" % (name, k, summ[k]))
    e = [float(x) for x in re.findall(r"Euncorr\([12]\)= +(\S+)", text)[-2:]]
    if abs(summ["eint"] - (e[1] - e[0]) * 627.51) > 0.01:
        bad.append("%s Eint %.3f is not E(2) - E(1) %.3f" % (name, summ["eint"], (e[1] - e[0]) * 627.51))
_, full = rows("tri")
_, sep = rows("tri_sep")
s = sep[(3, 1)]
if s["letter"] != "S1" or s["ex"] != 0 or s["ct"] != 0 or abs(s["tot"] - full[(3, 1)]["es"]) > 2e-3:
    bad.append("separated pair 3-1 %s, its ES without approximations %s" % (s, full[(3, 1)]["es"]))
if any(v["letter"] != "N1" for p, v in sep.items() if p != (3, 1)):
    bad.append("tri_sep letters %s" % {p: v["letter"] for p, v in sep.items()})
_, far = rows("far")
if any(abs(x) > 5e-4 for k, x in far[(2, 1)].items() if k != "letter"):
    bad.append("water and neon apart: %s" % far[(2, 1)])
for b in bad:
    print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
grep -q "PIEDA has to be run as gas phase RUNTYP=ENERGY," three.out || { echo "FAIL: PIEDA with NBODY=3 does not stop"; fail=1; }
exit $fail
