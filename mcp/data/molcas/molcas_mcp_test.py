#!/usr/bin/env python3
"""Checks the reader of the openmolcas model-core-potential libraries: every entry of the five
files reads; the neon set and the aluminium potential come out as the built-in library holds
them, to the files' digits; each element the built-in library takes from them carries the same potential and core in
all five files;
the cores of the sets taken from them have the layouts of the built-in sets; and the C++
tables of the sets converted from MCP-DZP are what the converter writes.

usage: molcas_mcp_test.py [LIBRARY_DIR]   (exit 0 when every check holds; a missing file fails)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import molcas_mcp as m  # noqa: E402

DIR = sys.argv[1] if len(sys.argv) > 1 else m.DEFAULT_DIR
FILES = ["MCP-DZP", "MCP-TZP", "MCP-QZP", "MCP-ATZP", "MCP-AQZP"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def close(file_value, ref):
    # The files round at the seventh decimal (and print eight).
    return abs(file_value - ref) <= 5.0e-8 + 1e-12 * abs(ref)


def same_list(got, ref, what):
    check(len(got) == len(ref), "%s: %d values, expected %d" % (what, len(got), len(ref)))
    for k, (g, r) in enumerate(zip(got, ref)):
        check(close(g, r), "%s[%d]: %r, expected %r" % (what, k, g, r))


# Neon, code 111, and the aluminium potential (code 111) of the built-in library.
NE = {
    "charge": 8.0,
    "mpa0": [0.20441772, 0.026360134], "mpz0": [54.076675, 7.6129727], "mpa1": [], "mpz1": [],
    "bcore": [65.54485],
    "core": [(0, [1175.8697, 161.56796, 36.59069, 10.212845, 17.711633, 1.4973299, 0.44467001],
              [0.023947436, 0.16489091, 0.50015823, 0.45096867, -0.0014322814, 0.010256591, 0.008352764])],
    # valence s and p, contracted 31: the three-primitive function
    "valence": [([153.29425, 20.444605, 1.2742196, 0.38758434], [-0.062040289, -0.28256022, 0.69518252]),
                ([24.619842, 5.0227709, 1.3106569, 0.33828849], [0.061768366, 0.30746955, 0.53682128])],
}
AL = {
    "charge": 3.0,
    "mpa0": [1.1286709, 2.0155823, 0.12157937], "mpz0": [131.69528, 5.217324, 2.3314592],
    "mpa1": [38.022861, 14.026833, 0.11166382], "mpz1": [914.22726, 207.75601, 1.2510797],
    "bcore": [76.0513, 6.38391, 4.18379],
}

# Core layouts of the built-in sets the files carry: per angular momentum, shells x primitives.
LAYOUT = {}
for z in ["Li", "Be", "B", "C", "N", "O", "F", "Ne"]:
    LAYOUT[z] = [(1, 7)]
for z in ["Al", "Si", "P", "S", "Cl", "Ar"]:
    LAYOUT[z] = [(2, 7), (1, 5)]
for z in ["Ga", "Ge", "As", "Se", "Br", "Kr"]:
    LAYOUT[z] = [(3, 12), (2, 9)]
for z in ["In", "Sn", "Sb", "Te", "I", "Xe"]:
    LAYOUT[z] = [(4, 13), (3, 10), (1, 7)]
for z in ["Tl", "Pb", "Bi", "Po", "At", "Rn"]:
    LAYOUT[z] = [(5, 14), (4, 10), (2, 10), (1, 5)]


def potential(e):
    return ([a for a, _ in e.terms0], [al for _, al in e.terms0], [a for a, _ in e.terms1],
            [al for _, al in e.terms1])


def check_reference(e, ref, name):
    check(e.charge == ref["charge"], "%s: charge %r" % (name, e.charge))
    a0, z0, a1, z1 = potential(e)
    same_list(a0, ref["mpa0"], name + " mpa0")
    same_list(z0, ref["mpz0"], name + " mpz0")
    same_list(a1, ref["mpa1"], name + " mpa1")
    same_list(z1, ref["mpz1"], name + " mpz1")
    shells = m.core_shells(e)
    same_list([b for _, _, _, b in shells], ref["bcore"], name + " bcore")
    for k, (l, ex, cf) in enumerate(ref.get("core", [])):
        check(shells[k][0] == l, "%s core shell %d: l %d" % (name, k + 1, shells[k][0]))
        same_list(shells[k][1], ex, "%s core shell %d exponents" % (name, k + 1))
        same_list(shells[k][2], cf, "%s core shell %d coefficients" % (name, k + 1))
    for l, (ex, cf) in enumerate(ref.get("valence", [])):
        vex, cols = e.valence[l]
        same_list(vex, ex, "%s valence %s exponents" % (name, m.LETTERS[l]))
        same_list(cols[0][:len(cf)], cf, "%s valence %s coefficients" % (name, m.LETTERS[l]))
        # contracted 31: the last primitive stands alone
        check(cols[0][len(cf):] == [0.0] and cols[1] == [0.0] * len(cf) + [1.0],
              "%s valence %s: not contracted 31" % (name, m.LETTERS[l]))


def main():
    tables = {}
    for f in FILES:
        path = os.path.join(DIR, f)
        if not os.path.exists(path):
            failures.append("%s is missing (Debian package openmolcas-data)" % path)
            continue
        tables[f] = m.parse(path)
    if "MCP-DZP" in tables:
        check_reference(m.find(tables["MCP-DZP"], "Ne"), NE, "Ne")
        check_reference(m.find(tables["MCP-DZP"], "Al"), AL, "Al")
    first = {}
    for f, entries in tables.items():
        for e in entries:
            if e.element not in LAYOUT:
                continue
            # The potential and core of an element are those of its first entry in the files.
            base = first.setdefault(e.element, (f, e))
            check(potential(e) == potential(base[1]) and e.core == base[1].core,
                  "%s %s: potential or core differs from %s" % (f, e.element, base[0]))
            got = [(len(b), len(ex)) for b, ex, _ in e.core]
            check(got == LAYOUT[e.element], "%s %s: core %r, expected %r" % (f, e.element, got, LAYOUT[e.element]))
            for b, _, _ in e.core:
                check(all(x > 0 for x in b) and all(b[k] > b[k + 1] for k in range(len(b) - 1)),
                      "%s %s: projection constants %r not positive and falling" % (f, e.element, b))
    # The block written for aluminium reads back as the same numbers.
    if "MCP-DZP" in tables:
        block = m.mcp_block(m.find(tables["MCP-DZP"], "Al")).split("\n")
        check(block[2] == "  6  2  7  1  5  0  0  0  0", "Al block counts %r" % block[2])
        vals = [float(x) for ln in block[4:] for x in ln.split() if "." in x]
        check(close(vals[0], AL["mpa0"][0]) and close(vals[6], AL["mpz0"][0]), "Al block terms")
    # The C++ tables of the built-in sets are what the converter writes for them.
    if "MCP-DZP" in tables:
        here = os.path.dirname(os.path.abspath(__file__))
        for src, els in (("mg0310.cpp", ["Li", "Be", "B", "C", "N", "O", "F"]),
                         ("mg1118.cpp", ["Al", "Si", "P", "S", "Cl", "Ar"])):
            text = "".join(open(os.path.join(here, "..", src)).read().split())
            for el in els:
                arrays, row = m.cpp_set(m.find(tables["MCP-DZP"], el), 111, m.AL_POTENTIAL if el == "Al" else None)
                for ln in arrays.split("\n")[1:] + [row]:
                    check("".join(ln.split()) in text, "%s: %s not as converted: %s" % (src, el, ln[:60]))
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
