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


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.stdout.write(mcp_block(find(parse(sys.argv[1]), sys.argv[2])))
