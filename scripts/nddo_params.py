#!/usr/bin/env python3
"""Builds the semi-empirical parameter tables of korvid.

  nddo_params.py extract RAW      runs Debian's mopac (1SCF HCORE, one small molecule per element and
                                  method, then one diatomic per pair of elements) and keeps the parameter
                                  blocks, reference lines and pair core-core factors (ALPB, XFAC) it prints
  nddo_params.py emit RAW OUT     derives DD, QQ, AM, AD, AQ and EISOL from the kept values and writes
                                  the C++ table source OUT
  nddo_params.py all              both, into semiempirical/data/

The derived quantities use the constants of the pair integrals (ev 27.21; distances in bohr), so the
tables agree with the integrals that use them.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

SYMBOLS = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr "
           "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm "
           "Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn").split()

# Elements whose parameters the program carries, per method, as the tables are laid out. The
# sodium and potassium entries of MNDO are sparkles and the capped bond is element 102: both are
# fixed below. AM1 lithium and beryllium carry the MNDO rows.
METHODS = {
    "MNDO": [1, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 30, 32, 35, 50, 53, 80, 82],
    "AM1": [1, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 30, 32, 35, 53, 80],
    "PM3": [1, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 30, 31, 32, 33, 34, 35, 48, 49, 50, 51, 52,
            53, 80, 81, 82, 83],
}
KEYS = ["USS", "UPP", "ZS", "ZP", "BETAS", "BETAP", "ALP", "GSS", "GSP", "GPP", "GP2", "HSP", "EHEAT", "EISOL"]
NAMES = ["USS", "UPP", "UDD", "ZS", "ZP", "ZD", "BETAS", "BETAP", "BETAD", "ALP", "EISOL", "DD", "QQ", "AM", "AD",
         "AQ", "GSS", "GSP", "GPP", "GP2", "HSP"]

EV = 27.21

# Principal quantum number of the valence shell.
def npq(z):
    return 1 if z <= 2 else 2 if z <= 10 else 3 if z <= 18 else 4 if z <= 36 else 5 if z <= 54 else 6


def valence(z):
    """Valence s and p electron counts of the ground-state atom."""
    groups = {1: 1, 3: 1, 11: 1, 19: 1, 4: 2, 12: 2, 20: 2, 30: 2, 48: 2, 80: 2}
    if z in groups:
        return groups[z], 0
    n = {5: 3, 13: 3, 31: 3, 49: 3, 81: 3, 6: 4, 14: 4, 32: 4, 50: 4, 82: 4, 7: 5, 15: 5, 33: 5, 51: 5, 83: 5,
         8: 6, 16: 6, 34: 6, 52: 6, 9: 7, 17: 7, 35: 7, 53: 7}[z]
    return 2, n - 2


def run_mopac(method, z, workdir, partner=1, distance=1.5):
    sym = SYMBOLS[z - 1]
    path = os.path.join(workdir, f"{method}_{z}_{partner}.mop")
    with open(path, "w") as f:
        f.write(f"{method} 1SCF HCORE GEO-OK\nparameters of element {z}\n\n{sym} 0.0 0.0 0.0\n"
                f"{SYMBOLS[partner - 1]} 0.0 0.0 {distance}\n")
    subprocess.run(["mopac", path], cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, OMP_NUM_THREADS="1"), timeout=120)
    with open(path[:-4] + ".out", errors="replace") as f:
        return f.read()


def parse_block(text, z):
    values, fn = {}, {}
    for line in text.splitlines():
        m = re.match(r"^\s+(\d+)\s+(\w+)\s+(-?\d+\.\d+)", line)
        if not m or int(m.group(1)) != z:
            continue
        key, v = m.group(2), float(m.group(3))
        if key in KEYS:
            values[key] = v
        m2 = re.match(r"FN([123])(\d+)$", key)
        if m2:
            fn.setdefault(int(m2.group(2)), [0.0, 0.0, 0.0])[int(m2.group(1)) - 1] = v
    return values, [fn[k] for k in sorted(fn)]


def parse_pair(text, a, b):
    """The ALPB and XFAC of the pair a-b, which mopac prints in the block of either atom; None without."""
    for z, partner in ((a, b), (b, a)):
        m = re.search(rf"^\s+{z}\s+ALPB_\s*{partner}\s+(-?\d+\.\d+).*\n\s+{z}\s+XFAC_\s*{partner}\s+(-?\d+\.\d+)",
                      text, re.M)
        if m:
            return float(m.group(1)), float(m.group(2))
    return None


def parse_reference(text, z, method):
    sym = SYMBOLS[z - 1]
    for line in text.splitlines():
        if re.match(rf"^\s*{sym}:\s*\({method}\)", line):
            return line.rstrip()
    raise SystemExit(f"no {method} reference line for element {z} in mopac's output")


def extract(raw):
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mopac"], capture_output=True, text=True).stdout
    with tempfile.TemporaryDirectory() as work, open(raw, "w") as out:
        out.write(f"# mopac {version}: 1SCF HCORE GEO-OK, the element and a hydrogen 1.5 A apart\n")
        for method, elements in METHODS.items():
            for z in elements:
                text = run_mopac(method, z, work)
                values, fn = parse_block(text, z)
                if "USS" not in values:
                    raise SystemExit(f"mopac printed no {method} parameters for element {z}")
                out.write(f"{method} {z} " + " ".join(f"{k}={values[k]!r}" for k in KEYS if k in values))
                for t in fn:
                    out.write(" FN=" + ",".join(repr(x) for x in t))
                out.write("\n")
                out.write(f"REF {method} {z} {parse_reference(text, z, method)}\n")
            # The later sets of the light metals come with core-core factors of their own for some
            # pairs; mopac prints them only for the elements of the molecule.
            for i, a in enumerate(elements):
                for b in elements[i:]:
                    pair = parse_pair(run_mopac(method, a, work, b, 2.5), a, b)
                    if pair:
                        out.write(f"PAIR {method} {a} {b} ALPB={pair[0]!r} XFAC={pair[1]!r}\n")


def solve(f, target, lo, hi):
    """Root of f(x) = target on [lo, hi], f decreasing."""
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if f(mid) > target:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def derive(z, p):
    """DD, QQ, AM, AD, AQ (bohr-based) and EISOL (eV) from the primary values."""
    n = npq(z)
    gss = p.get("GSS", 0.0)
    am = gss / EV
    dd = qq = ad = aq = 0.0
    zs, zp = p.get("ZS", 0.0), p.get("ZP", 0.0)
    if n >= 2 and zs > 0 and zp > 0:
        dd = (2 * n + 1) * (4 * zs * zp) ** (n + 0.5) / ((zs + zp) ** (2 * n + 2) * math.sqrt(3.0))
        qq = math.sqrt((4 * n * n + 6 * n + 2) / 20.0) / zp
        hsp = p.get("HSP", 0.0)
        hpp = 0.5 * (p.get("GPP", 0.0) - p.get("GP2", 0.0))
        # Dipole-dipole and square-quadrupole self-interactions at one centre (a = 1/AD, 1/AQ).
        if hsp > 0:
            dip = lambda a: 0.5 * EV * (1 / a - 1 / math.sqrt(4 * dd * dd + a * a))
            ad = 1.0 / solve(dip, hsp, 1e-6, 100.0)
        else:
            ad = am
        # A p shell whose two Coulomb integrals (nearly) coincide would give a vanishing quadrupole
        # self-interaction and an additive term without bound; it is held at 0.1 eV.
        hpp = max(hpp, 0.1)
        def quad(a):
            q2 = qq * qq
            return 0.25 * EV * (1 / a - 2 / math.sqrt(4 * q2 + a * a) + 1 / math.sqrt(8 * q2 + a * a))
        aq = 1.0 / solve(quad, hpp, 1e-6, 100.0)
    else:
        ad = aq = am
    ns, np_ = valence(z)
    e = ns * p.get("USS", 0.0) + np_ * p.get("UPP", 0.0)
    if ns == 2:
        e += gss + 2 * np_ * p.get("GSP", 0.0) - np_ * p.get("HSP", 0.0)
    gpp, gp2 = p.get("GPP", 0.0), p.get("GP2", 0.0)
    hpp = 0.5 * (gpp - gp2)
    # Hund's-rule p shells: pair counts of like orbitals, unlike orbitals and same-spin exchanges.
    same, unlike, exch = {0: (0, 0, 0), 1: (0, 0, 0), 2: (0, 1, 1), 3: (0, 3, 3), 4: (1, 5, 3), 5: (2, 8, 4),
                          6: (3, 12, 6)}[np_]
    e += same * gpp + unlike * gp2 - exch * hpp
    return dd, qq, am, ad, aq, e


def fmt(x):
    if x == 0:
        return "0"
    s = repr(round(x, 10))
    return s


def emit(raw, out):
    rows, gauss, refs, heats, pairs = {}, {}, {}, {}, {}
    header = ""
    with open(raw) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                header = line[1:].strip()
                continue
            if line.startswith("REF "):
                _, method, z, text = line.split(" ", 3)
                refs[(method, int(z))] = text
                continue
            if line.startswith("PAIR "):
                _, method, a, b, alpb, xfac = line.split()
                pairs.setdefault(method, []).append((int(a), int(b), float(alpb.split("=")[1]),
                                                     float(xfac.split("=")[1])))
                continue
            parts = line.split()
            method, z = parts[0], int(parts[1])
            p, fn = {}, []
            for item in parts[2:]:
                k, v = item.split("=")
                if k == "FN":
                    fn.append([float(x) for x in v.split(",")])
                else:
                    p[k] = float(v)
            rows[(method, z)] = p
            gauss[(method, z)] = fn
            heats.setdefault(z, p.get("EHEAT", 0.0))
    lines = []
    w = lines.append
    w("// Generated by scripts/nddo_params.py from semiempirical/data/mopac_blocks.txt; do not edit.")
    w(f"// Primary values: {header}.")
    w("// DD, QQ, AM, AD, AQ and EISOL are derived from them; sparkles and the capped bond are fixed entries.")
    w("// The pair rows are the core-core factors of the element pairs that the later sets carry.")
    w('#include "semiempirical/data/params.h"')
    w("")
    w("namespace korvid::nddo {")
    w("")
    cb = dict(USS=-11.906276, ZS=4.0, ZP=0.3, ZD=0.3, BETAS=-9999999.0, ALP=2.5441341, EISOL=4.0, GSS=12.848,
              HSP=0.1, DD=0.0684105, QQ=1.0540926, AM=0.4721793, AD=0.9262742, AQ=0.2909059)
    cb_refs = {"MNDO": " CB: (MNDO):  CAPPED BOND  (HYDROGEN-LIKE, TAKES ON A  ZERO CHARGE.)",
               "AM1": " CB: (AM1):  CAPPED BOND  (HYDROGEN-LIKE, TAKES  ON ZERO CHARGE.)",
               "PM3": " CB: (PM3):  CAPPED BOND  (HYDROGEN-LIKE, TAKES ON A  ZERO CHARGE.)"}
    for method in ("MNDO", "AM1", "PM3"):
        entries = []
        elements = list(METHODS[method])
        if method == "AM1":
            elements += [3, 4]
        if method == "MNDO":
            elements += [11, 19, 24]
        for z in sorted(set(elements)):
            if method == "MNDO" and z in (11, 19):
                vals = dict.fromkeys(NAMES, 0.0)
                vals["ALP"] = 1.66 if z == 11 else 1.396
                vals["AM"] = 0.5
                ref = (" NA: (MNDO):  SODIUM-LIKE SPARKLE.   USE WITH CARE." if z == 11 else
                       " K:  (MNDO): POTASSIUM-LIKE SPARKLE.   USE WITH CARE.")
                entries.append((z, vals, [], ref))
                continue
            if method == "MNDO" and z == 24:
                vals = dict.fromkeys(NAMES, 0.0)
                vals.update(UDD=-44.124928, ZD=2.884549, BETAD=-8.776636)
                entries.append((z, vals, [], None))
                continue
            src = "MNDO" if (method == "AM1" and z in (3, 4)) else method
            p = rows[(src, z)]
            dd, qq, am, ad, aq, eisol = derive(z, p)
            vals = dict.fromkeys(NAMES, 0.0)
            for k in ("USS", "UPP", "ZS", "ZP", "BETAS", "BETAP", "ALP", "GSS", "GSP", "GPP", "GP2", "HSP"):
                vals[k] = p.get(k, 0.0)
            # The charge separations and additive terms are held to seven decimals, as the published
            # tables give them.
            vals.update(DD=round(dd, 7), QQ=round(qq, 7), AM=round(am, 7), AD=round(ad, 7), AQ=round(aq, 7),
                        EISOL=round(eisol, 8))
            ref = refs[(src, z)]
            m = re.match(r"^(\s*)(\w+):", ref)
            ref = " " + ref[m.end(1):m.end(2)].upper() + ref[m.end(2):]
            entries.append((z, vals, gauss[(src, z)] if method != "MNDO" else [], ref))
        vals = dict.fromkeys(NAMES, 0.0)
        vals.update(cb)
        entries.append((102, vals, [], cb_refs[method]))
        w(f"const ParamRow {method}_ROWS[] = {{")
        for z, vals, fn, ref in entries:
            w(f"    {{{z}, {{{', '.join(fmt(vals[k]) for k in NAMES)}}},")
            terms = ", ".join("{" + ", ".join(fmt(x) for x in t) + "}" for t in fn)
            w(f"     {len(fn)}, {{{terms}}},")
            quoted = '"' + ref.replace('"', '') + '"' if ref else "nullptr"
            w(f"     {quoted}}},")
        w("};")
        w(f"const int {method}_COUNT = int(sizeof({method}_ROWS) / sizeof({method}_ROWS[0]));")
        w("")
        w(f"const PairRow {method}_PAIRS[] = {{")
        for a, b, alpb, xfac in pairs[method]:
            w(f"    {{{a}, {b}, {fmt(alpb)}, {fmt(xfac)}}},")
        w("};")
        w(f"const int {method}_PAIR_COUNT = int(sizeof({method}_PAIRS) / sizeof({method}_PAIRS[0]));")
        w("")
    w("// Heats of formation of the gaseous atoms (kcal/mol) as the parameter blocks carry them.")
    w("const HeatRow HEAT_ROWS[] = {")
    for z in sorted(heats):
        w(f"    {{{z}, {fmt(heats[z])}}},")
    w("};")
    w("const int HEAT_COUNT = int(sizeof(HEAT_ROWS) / sizeof(HEAT_ROWS[0]));")
    w("")
    w("}  // namespace korvid::nddo")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "..", "semiempirical", "data")
    if len(sys.argv) == 3 and sys.argv[1] == "extract":
        extract(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "emit":
        emit(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 2 and sys.argv[1] == "all":
        raw = os.path.join(data, "mopac_blocks.txt")
        extract(raw)
        emit(raw, os.path.join(data, "params.cpp"))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
