#!/usr/bin/env bash
# vb_vbolib.sh ROOT BUILD: the VBO libraries that come with korvid (vb/data/VBOLIB). A rebuild by
# vb/data/make_vbolib.py (korvid runs of the model molecules writing the entries with $LMOLIBGEN)
# must give the installed files: the same entries, names, labels and layout, each coefficient and
# direction within 1.5e-3 (the LMOs are printed and written to five decimals, and a rebuild on the
# same machine gives them all; the localisations of the symmetric model molecules stop up to 4e-4
# apart on different BLAS kernels, the lone pair of the SiH3 radical up to 1.1e-3), an orbital
# without a direction about its axis turned as a whole. Then
# VBO-code starts placed from the installed files, through the run directory korvid-run links them
# into, must reach the energies of the LMO starts of the same groups (1e-8): water's O-H3 pair
# "1-3" in STO-3G and 6-31G*, ethylene's whole C=C "1=2" in STO-3G (carbon sp2 hybrids and pi
# orbitals), and the S-H pair of H2S in STO-3G (a third-row entry).
# With a third argument "all" every installed file is rebuilt (minutes, registered with
# KORVID_LONG_CHECKS=ON); without it the two sets the code starts below read, STO-3G and 6-31G*.
set -uo pipefail
root=$1 build=$2 which=${3:-}
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbvbolib
unset TORMALPATH
mkdir rebuilt
# One basis set a process, three at a time.
n=0
if [ "$which" = all ]; then
  sets=$(cd "$root/vb/data/VBOLIB" && ls VBOLIB* | sed 's/^VBOLIB//')
else
  sets="STO-3G 6-31GSTAR"
fi
for b in $sets; do
  ( python3 "$root/vb/data/make_vbolib.py" "$root" rebuilt "$b" >"rebuild-$b.log" 2>&1 || echo "$b" >>rebuild-failed ) &
  n=$((n + 1))
  [ $((n % 3)) = 0 ] && wait
done
wait
if [ -e rebuild-failed ]; then
  for b in $(cat rebuild-failed); do echo "FAIL: the rebuild of $b stopped"; tail -30 "rebuild-$b.log"; done
  exit 1
fi
python3 - "$root/vb/data/VBOLIB" rebuilt <<'PY' || exit 1
import math, os, sys
installed, rebuilt = sys.argv[1], sys.argv[2]
bad = []
names = sorted(os.listdir(rebuilt))
if not names:
    bad.append("nothing was rebuilt")
for name in names:
    if not os.path.exists(os.path.join(installed, name)):
        bad.append("%s was rebuilt but is not installed" % name)
names = [n for n in names if os.path.exists(os.path.join(installed, n))]
def num(t):
    try: return float(t)
    except ValueError: return None
TOL = 1.501e-3
def close(x, y):
    if x == y: return True
    tx, ty = x.split(), y.split()
    if len(tx) != len(ty) or len(x) != len(y): return False
    for u, v in zip(tx, ty):
        nu, nv = num(u), num(v)
        if u != v and (nu is None or nv is None or "." not in u or abs(nu - nv) > TOL):
            return False
    return True
def turned(a, b, lo, hi):
    """Whether entry lines lo..hi-1 of b are those of a turned about z: the empty pi orbitals of
    the linear hydrides and the like have no preferred direction about their axis, and which one
    the rebuild finds follows the rounding of the BLAS kernels (the p and d parts not always by the
    same angle). Each p shell's (x, y), the d pair (xz, yz) and the direction's (x, y) keep their
    lengths, xx = yy and xy = 0 stay, every other line as it is."""
    dirs = [k for k in range(lo, hi) if len(a[k].split()) == 3 and all(num(t) is not None for t in a[k].split())]
    if not dirs: return False
    d = dirs[-1]
    pairs = [d]
    lab = lambda k: a[k].split()[3] if len(a[k].split()) == 5 else None
    for k in range(lo, hi - 1):
        if (lab(k), lab(k + 1)) in (("x", "y"), ("xz", "yz")): pairs += [k, k + 1]
        if lab(k) == "xx" and (abs(float(a[k].split()[4]) - float(a[k + 1].split()[4])) > TOL or
                               abs(float(a[k + 3].split()[4])) > TOL):
            return False
    da, db = [float(t) for t in a[d].split()], [float(t) for t in b[d].split()]
    if abs(da[2] - db[2]) > TOL or abs(math.hypot(da[0], da[1]) - math.hypot(db[0], db[1])) > TOL:
        return False
    for k in range(lo, hi):
        if k in pairs: continue
        if not close(a[k], b[k]): return False
    val = lambda t, k: float(t[k].split()[4])
    # An on-axis lone pair keeps a part across its axis of a percent or less, which the localisation
    # leaves at whatever it reached: such parts pass when both stay that small.
    for k in pairs[1::2]:
        la, lb = math.hypot(val(a, k), val(a, k + 1)), math.hypot(val(b, k), val(b, k + 1))
        if a[k].split()[:4] != b[k].split()[:4] or a[k + 1].split()[:4] != b[k + 1].split()[:4] or \
                (abs(la - lb) > TOL and max(la, lb) > 0.01):
            return False
    return True
for name in names:
    a = open(os.path.join(installed, name)).read().split("\n")
    p = os.path.join(rebuilt, name)
    b = open(p).read().split("\n") if os.path.exists(p) else []
    if len(a) != len(b):
        bad.append("%s: %d lines, rebuilt %d" % (name, len(a), len(b)))
        continue
    starts = [k for k, x in enumerate(a) if x.strip().startswith("$")] + [len(a)]
    entry_turned = {}
    for k, (x, y) in enumerate(zip(a, b)):
        if close(x, y): continue
        lo = max([s for s in starts if s <= k], default=0)
        if lo not in entry_turned:
            entry_turned[lo] = turned(a, b, lo, min(s for s in starts if s > k))
        if not entry_turned[lo]:
            bad.append("%s line %d: %r, rebuilt %r" % (name, k + 1, x, y))
for b in bad[:20]: print("FAIL: " + b)
sys.exit(1 if bad else 0)
PY
# The empty pi orbitals of beryllium and magnesium in the installed 6-31G* file are the singly
# occupied p orbital of the anion radical: per p shell along the entry's direction, normalised,
# against psi4 1.3.2 (ROHF doublet, 6-31G* Cartesian, tests/decks/vb_psi4.py
# linear_hydride_anion_somo), to one unit of the fifth decimal the entries are written to.
python3 - "$root/vb/data/VBOLIB/VBOLIB6-31GSTAR" <<'PY' || exit 1
import math, sys
lines = open(sys.argv[1]).read().split("\n")
bad = []
for key, want in (("$PI-BE-IN-H2BE", (0.333136, 0.942879)), ("$PI-MG-IN-MGH2", (-0.111768, 0.169388, 0.979191))):
    at = [k for k, l in enumerate(lines) if l.split()[:1] == [key]]
    if not at:
        bad.append("no entry " + key)
        continue
    k = at[0] + 1
    natom = int(lines[k]); k += natom + 4  # the count, the atoms, the blank line, NCENTRE, the centre list
    n = int(lines[k]); k += 1
    funcs = [(lines[k + i][4:16].split()[-1], float(lines[k + i][16:26])) for i in range(n)]
    d = [float(x) for x in lines[k + n + 1].split()]
    xs = [c for f, c in funcs if f == "x"]
    ys = [c for f, c in funcs if f == "y"]
    v = [a * d[0] + b * d[1] for a, b in zip(xs, ys)]
    norm = math.sqrt(sum(x * x for x in v))
    v = [x / norm for x in v]
    rest = max(abs(c) for f, c in funcs if f not in ("x", "y"))
    if len(v) != len(want) or max(abs(a - b) for a, b in zip(v, want)) > 3e-5 or rest > 1e-5 or abs(d[2]) > 1e-5:
        bad.append("%s: p shells %r (others up to %g, direction %r) against psi4 %r" % (key, v, rest, d, want))
for b in bad: print("FAIL: " + b)
sys.exit(1 if bad else 0)
PY
# The code starts and their LMO starts: the decks of vb_vbo_codes.sh, in 6-31G* and for H2S by
# their basis and geometry lines.
cp "$root"/tests/decks/{vb_water_oh_codes,vb_water_oh_lmo,vb_c2h4_cc_codes,vb_c2h4_cc_lmo}.inp .
for j in oh_codes oh_lmo; do
  # The two starts stop 2e-8 apart at the default tolerance on some BLAS kernels: converged to 1e-9.
  sed -e 's/GBASIS=STO NGAUSS=3/GBASIS=N31 NGAUSS=6 NDFUNC=1/' -e 's#VB(2)/STO-3G#VB(2)/6-31G*#' \
    -e '/^\$MACROITER/{n;s/$/\n$ECONV\n9/}' "vb_water_$j.inp" >"vb_water_631gs_$j.inp"
  sed -e 's/^O 8.0 .*/S 16.0 0.0 0.0 0.0/' -e 's/^H 1.0 0.0 1.43 -1.10/H 1.0 0.0 1.8175 -1.7522/' \
    -e 's/^H 1.0 0.0 -1.43 -1.10/H 1.0 0.0 -1.8175 -1.7522/' -e 's/^WATER/H2S/' -e 's/water:/H2S:/' \
    "vb_water_$j.inp" >"vb_h2s_$j.inp"
done
# The files of STO-4G, STO-6G and 3-21G* (read as installed, not rebuilt here): water's O-H3 pair in
# STO-4G, H2S's S-H pair in 3-21G* (the sulphur entry with its d functions), ethylene's pi pair in
# STO-6G.
for j in oh_codes oh_lmo; do
  sed -e 's/NGAUSS=3/NGAUSS=4/' -e 's#VB(2)/STO-3G#VB(2)/STO-4G#' "vb_water_$j.inp" >"vb_water_sto4g_$j.inp"
  # The two starts stop 3e-8 apart at the default tolerance here: converged to 1e-9.
  sed -e 's/NGAUSS=3/NGAUSS=3 NDFUNC=1/' -e 's#VB(2)/STO-3G#VB(2)/3-21GSTAR#' -e 's/GBASIS=STO/GBASIS=N21/' \
    -e '/^\$MACROITER/{n;s/$/\n$ECONV\n9/}' "vb_h2s_$j.inp" >"vb_h2s_321gs_$j.inp"
done
sed -e 's/NGAUSS=3/NGAUSS=6/' -e 's#VB(2)/STO-3G#VB(2)/STO-6G#' "$root/tests/decks/vb_c2h4_pi_codes.inp" \
  >vb_c2h4_sto6g_pi_codes.inp
fail=0
for job in vb_water_oh_codes vb_water_oh_lmo vb_water_631gs_oh_codes vb_water_631gs_oh_lmo vb_c2h4_cc_codes \
           vb_c2h4_cc_lmo vb_h2s_oh_codes vb_h2s_oh_lmo vb_water_sto4g_oh_codes vb_water_sto4g_oh_lmo \
           vb_h2s_321gs_oh_codes vb_h2s_321gs_oh_lmo vb_c2h4_sto6g_pi_codes; do
  "$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: $job ended with status $?"; tail -20 "$job.out"; exit 1; }
done
python3 - <<'PY' || exit 1
import re
def energy(job):
    e = re.findall(r"TOTAL ENERGY =\s*(-?\d+\.\d+)\s*$", open(job + ".out").read(), re.M)
    return float(e[-1]) if e else None
bad = []
for codes, lib, order in (("vb_water_oh_codes", "STO-3G", "    1->3     3->1"),
                          ("vb_water_631gs_oh_codes", "6-31GSTAR", "    1->3     3->1"),
                          ("vb_c2h4_cc_codes", "STO-3G", "    1->2     2->1    1^(1)    2^(1)"),
                          ("vb_h2s_oh_codes", "STO-3G", "    1->3     3->1"),
                          ("vb_water_sto4g_oh_codes", "STO-4G", "    1->3     3->1"),
                          ("vb_h2s_321gs_oh_codes", "3-21GSTAR", "    1->3     3->1"),
                          ("vb_c2h4_sto6g_pi_codes", "STO-6G", "   1^(1)    2^(1)")):
    out = open(codes + ".out").read()
    for want in ("  VBO LIB IS: ./VBOLIB/VBOLIB" + lib + "\n", "GROUP 2 ORBITALS FROM VBO CODES: " + order):
        if want not in out:
            bad.append("%s: no line %r" % (codes, want))
    if "VBO LIB NOT AVAILABLE" in out:
        bad.append("%s: the installed library was not found" % codes)
    if codes == "vb_c2h4_sto6g_pi_codes":
        # The pi pair beside the Hartree-Fock core is CASSCF(2,2): nwchem 7.0.2 (library sto-6g,
        # Cartesian, mcscf active 2 actelec 2 from the RHF orbitals) gives -77.871796250217.
        e = energy(codes)
        if e is None or abs(e - (-77.871796250217)) > 2e-8:
            bad.append("%s %r against nwchem CASSCF(2,2) -77.871796250217" % (codes, e))
        continue
    lmo = codes.replace("_codes", "_lmo")
    a, b = energy(lmo), energy(codes)
    if a is None or b is None or abs(a - b) > 1e-8:
        bad.append("%s %r against the LMO start %r" % (codes, b, a))
for b in bad: print("FAIL: " + b)
raise SystemExit(1 if bad else 0)
PY
echo "PASS: the VBO libraries rebuild to the installed files and place code starts"
