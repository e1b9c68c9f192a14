#!/usr/bin/env python3
"""Reads the model-core-potential basis libraries of Debian's openmolcas-data package
(/usr/share/openmolcas/basis_library/MCP-DZP, MCP-TZP, MCP-QZP, MCP-ATZP, MCP-AQZP) and writes
an element's model potential and core shells as a korvid $MCP group block.

Each library entry holds, after its label line and two reference lines: the valence charge and
the highest valence angular momentum; per angular momentum the primitive and contracted counts,
the exponents and the coefficient matrix; "M1" and "M2", the terms of the first (N=0) and
second (N=1) set, each a count, the exponents and the coefficients; "COREREP"; "PROJOP", the
highest core angular momentum and per angular momentum the primitive and shell counts, one
projection constant per shell, the exponents and the coefficient matrix (a row per primitive).
Values are written with eight decimals, most of them rounded at the seventh.

usage: molcas_mcp.py FILE ELEMENT          prints the element's $MCP block (atom name ELEMENT)
       molcas_mcp.py --extfile FILE NAME      prints the whole library in the external basis-file
                                            form that MCPPATH names (a basis entry "SYMBOL NAME"
                                            per element, then one $MCP group of all of them)
       molcas_mcp.py --cpp FILE CODE EL...  prints the C++ tables of the built-in sets of the
                                            elements (mcp/data/mg0310.cpp, mg1118.cpp)

The C++ tables hold a set's model potential, its core shells and the valence s and p shells of
the file's entry, contracted "31" (the file's first function takes primitives 1-3, the fourth
stands alone); polarisation shells are left out. The file does not give the fourth primitive's
coefficient within the three-primitive function, so it is written as a quiet NaN: a contraction
string that puts the fourth primitive into a function with others stops the run.
"""
import sys

DEFAULT_DIR = "/usr/share/openmolcas/basis_library"
LETTERS = "spdfghi"


class Entry:
    def __init__(self, label):
        self.label = label                 # the label line without its leading '/'
        self.element = label.split(".")[0]
        self.charge = 0.0
        self.valence = []                  # per l: (exponents, coefficient columns)
        self.terms0 = []                   # (A, alpha) of the N=0 set
        self.terms1 = []                   # (A, alpha) of the N=1 set
        self.core = []                     # per l: (B per shell, exponents, coefficient columns)


class Tokens:
    def __init__(self, lines):
        self.t = []
        for ln in lines:
            s = ln.strip()
            if not s or s.startswith("*") or s.startswith("#"):
                continue
            if s.startswith("Spectral") or s.startswith("End of"):
                continue
            self.t.extend(s.split())
        self.i = 0

    def word(self):
        w = self.t[self.i]
        self.i += 1
        return w

    def num(self):
        return float(self.word())

    def int(self):
        w = self.word()
        if not w.lstrip("-").isdigit():
            raise ValueError("expected an integer, found %r" % w)
        return int(w)

    def nums(self, n):
        return [self.num() for _ in range(n)]

    def matrix(self, rows, cols):
        m = [self.nums(cols) for _ in range(rows)]
        return [[m[r][c] for r in range(rows)] for c in range(cols)]

    def expect(self, w):
        got = self.word()
        if got.upper() != w:
            raise ValueError("expected %s, found %r" % (w, got))


def parse_entry(label, lines):
    e = Entry(label)
    tk = Tokens(lines[2:])  # two reference lines follow the label
    e.charge = tk.num()
    lmax = tk.int()
    for _ in range(lmax + 1):
        npr, ncon = tk.int(), tk.int()
        ex = tk.nums(npr)
        e.valence.append((ex, tk.matrix(npr, ncon)))
    for key, dest in (("M1", e.terms0), ("M2", e.terms1)):
        tk.expect(key)
        n = tk.int()
        al = tk.nums(n)
        a = tk.nums(n)
        dest.extend(zip(a, al))
    tk.expect("COREREP")
    tk.num()
    tk.expect("PROJOP")
    lcore = tk.int()
    for _ in range(lcore + 1):
        npr, nsh = tk.int(), tk.int()
        b = tk.nums(nsh)
        ex = tk.nums(npr)
        e.core.append((b, ex, tk.matrix(npr, nsh)))
    if tk.i != len(tk.t):
        raise ValueError("%s: %d words left after PROJOP" % (label, len(tk.t) - tk.i))
    return e


def parse(path):
    """The entries of one library file, in file order."""
    entries, label, body = [], None, []
    with open(path) as f:
        for ln in f:
            ln = ln.rstrip("\n")
            if ln.startswith("/"):
                if label is not None:
                    entries.append(parse_entry(label, body))
                label, body = ln[1:].strip(), []
            elif label is not None:
                body.append(ln)
    if label is not None:
        entries.append(parse_entry(label, body))
    return entries


def core_shells(e):
    """The core shells in library order (s first, within a type from the innermost out): a list
    of (l, exponents, coefficients, B)."""
    out = []
    for l, (b, ex, cols) in enumerate(e.core):
        for k, bk in enumerate(b):
            out.append((l, ex, cols[k], bk))
    return out


def mcp_block(e, name=None):
    """The entry's model potential and core shells as a $MCP group block (format 3F20.8)."""
    def rows(vals):
        return ["".join("%20.8f" % v for v in vals[i:i + 3]) for i in range(0, len(vals), 3)]
    terms = e.terms0 + e.terms1
    counts = [len(terms)]
    for l in range(4):
        if l < len(e.core) and e.core[l][0]:
            counts += [len(e.core[l][0]), len(e.core[l][1])]
        else:
            counts += [0, 0]
    out = [name or e.element.upper(), "* " + e.label, "".join("%3d" % c for c in counts),
           "%10.2f(3F20.8)" % e.charge]
    out += rows([a for a, _ in terms])
    out += rows([al for _, al in terms])
    out.append("".join("%3d" % k for k in [0] * len(e.terms0) + [1] * len(e.terms1)))
    for b, ex, cols in e.core[:4]:
        if not b:
            continue
        out += rows(b)
        out += rows(ex)
        for c in cols:
            out += rows(c)
    return "\n".join(out) + "\n"


def find(entries, element):
    for e in entries:
        if e.element.upper() == element.upper():
            return e
    raise KeyError(element)


def num(v):
    t = "%.8f" % v
    t = t.rstrip("0")
    return t + "0" if t.endswith(".") else t


def cpp_set(e, code, over=None):
    """The C++ arrays and the table row of one set (see the usage text); over replaces the
    potential and projection constants by values known to more digits."""
    sym = e.element
    k = "k" + sym
    a0, z0 = [a for a, _ in e.terms0], [al for _, al in e.terms0]
    a1, z1 = [a for a, _ in e.terms1], [al for _, al in e.terms1]
    shells = core_shells(e)
    b = [s[3] for s in shells]
    if over:
        a0, z0, a1, z1, b = over["mpa0"], over["mpz0"], over["mpa1"], over["mpz1"], over["bcore"]
    ncore = sum(2 * (2 * l + 1) for l, _, _, _ in shells)
    vtyp, vprm, vex, vcf, defc = [], [], [], [], []
    for l in range(min(2, len(e.valence))):
        ex, cols = e.valence[l]
        if len(ex) != 4 or len(cols) != 2:
            continue  # a polarisation shell (p of Li and Be)
        if cols[0][3] != 0.0 or any(c != 0.0 for c in cols[1][:3]) or cols[1][3] != 1.0:
            raise ValueError("%s %s shell is not contracted 31" % (sym, LETTERS[l]))
        vtyp.append(l + 1)
        vprm.append(4)
        vex += ex
        vcf += cols[0][:3] + [None]
        defc.append("31")
    z = ZNUM[sym]
    shellno = 2 if z <= 10 else 3
    label = "/".join("%d%s" % (shellno, LETTERS[l - 1].upper()) for l in vtyp)

    def arr(kind, name, vals):
        if kind == "int":
            return "constexpr int32_t %s%s[] = {%s};" % (k, name, ", ".join(str(v) for v in vals))
        return "constexpr double %s%s[] = {%s};" % (
            k, name, ", ".join("kNoValue" if v is None else num(v) for v in vals))
    out = ["// %s, %s (%s)." % (NAMES[sym], {111: "NRLC"}[code], e.label)]
    out.append(arr("d", "Mpa0", a0))
    out.append(arr("d", "Mpz0", z0))
    if a1:
        out.append(arr("d", "Mpa1", a1))
        out.append(arr("d", "Mpz1", z1))
    out.append(arr("int", "CoreTyp", [s[0] + 1 for s in shells]))
    out.append(arr("int", "CorePrm", [len(s[1]) for s in shells]))
    out.append(arr("d", "CoreExp", [x for s in shells for x in s[1]]))
    out.append(arr("d", "CoreCoef", [x for s in shells for x in s[2]]))
    out.append(arr("d", "B", b))
    out.append(arr("int", "ValTyp", vtyp))
    out.append(arr("int", "ValPrm", vprm))
    out.append("constexpr const char* %sDefcon[] = {%s};" % (k, ", ".join('"%s"' % d for d in defc)))
    out.append(arr("d", "ValExp", vex))
    out.append(arr("d", "ValCoef", vcf))
    t1 = "%sMpa1, %sMpz1" % (k, k) if a1 else "nullptr, nullptr"
    row = ("    {%d, %d, %.1f, %d, %sMpa0, %sMpz0, %d, %s, %d, %sCoreTyp, %sCorePrm, %sCoreExp, %sCoreCoef, %sB, "
           "\"%s\", %d, %sValTyp, %sValPrm, %sDefcon, %sValExp, %sValCoef},"
           % (z, code, ncore, len(a0), k, k, len(a1), t1, len(shells), k, k, k, k, k, label, len(vtyp), k, k, k,
              k, k))
    return "\n".join(out), row


ZNUM = {"Li": 3, "Be": 4, "B": 5, "C": 6, "N": 7, "O": 8, "F": 9, "Ne": 10, "Al": 13, "Si": 14, "P": 15,
        "S": 16, "Cl": 17, "Ar": 18}
NAMES = {"Li": "Lithium", "Be": "Beryllium", "B": "Boron", "C": "Carbon", "N": "Nitrogen", "O": "Oxygen",
         "F": "Fluorine", "Ne": "Neon", "Al": "Aluminium", "Si": "Silicon", "P": "Phosphorus", "S": "Sulphur",
         "Cl": "Chlorine", "Ar": "Argon"}
# The aluminium potential and projection constants to the digits the library keeps (the file
# rounds them at the seventh decimal).
AL_POTENTIAL = {"mpa0": [1.1286709, 2.0155823, 0.12157937], "mpz0": [131.69528, 5.217324, 2.3314592],
                "mpa1": [38.022861, 14.026833, 0.11166382], "mpz1": [914.22726, 207.75601, 1.2510797],
                "bcore": [76.0513, 6.38391, 4.18379]}


def basis_entry(e, name):
    """The entry's valence basis as an external-file basis entry: one shell per contracted
    function, over the primitives from its first to its last nonzero coefficient."""
    out = ["%s %s" % (e.element.upper(), name)]
    for l, (ex, cols) in enumerate(e.valence):
        for c in cols:
            nz = [i for i, v in enumerate(c) if v != 0.0]
            lo, hi = nz[0], nz[-1]
            out.append("%s %d" % (LETTERS[l].upper(), hi - lo + 1))
            for k in range(lo, hi + 1):
                out.append("%d %s %s" % (k - lo + 1, num(ex[k]), num(c[k]) if hi > lo else "1.0"))
    return "\n".join(out) + "\n"


def ext_file(entries, name):
    out = ["! %s: converted from the openmolcas-data library by molcas_mcp.py" % name]
    for e in entries:
        out.append(basis_entry(e, name))
    out.append(" $MCP")
    for e in entries:
        blk = mcp_block(e).split("\n")
        blk[0] = "%s %s" % (e.element.upper(), name)
        out.append("\n".join(blk).rstrip("\n"))
    out.append(" $END")
    return "\n".join(out) + "\n"


if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "--extfile":
    sys.stdout.write(ext_file(parse(sys.argv[2]), sys.argv[3]))
    sys.exit(0)

if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] == "--cpp":
    entries = parse(sys.argv[2])
    code = int(sys.argv[3])
    arrays, rows = [], []
    for el in sys.argv[4:]:
        a, r = cpp_set(find(entries, el), code, AL_POTENTIAL if el == "Al" else None)
        arrays.append(a)
        rows.append(r)
    print("\n\n".join(arrays))
    print()
    print("\n".join(rows))
    sys.exit(0)

if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.stdout.write(mcp_block(find(parse(sys.argv[1]), sys.argv[2])))
