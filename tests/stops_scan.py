#!/usr/bin/env python3
"""Finds every message the program can stop with as "... NOT AVAILABLE YET" and checks it
against the committed list of stops that wait for other work.

usage: stops_scan.py SOURCE_ROOT LIST_FILE   (exit 0 when source and list agree)
       stops_scan.py SOURCE_ROOT --print     (prints every stop found, with where it is)

A stop is found from each string literal holding "NOT AVAILABLE YET" outside the tests:
- a literal that names the feature itself ("COSMO SOLVATION IS NOT AVAILABLE YET ...") is a
  message where it stands;
- a literal that is only the ending (what + " IS NOT AVAILABLE YET", or a format whose A edit
  takes the name) makes its function a stopper: every call of that function, anywhere, is a
  stop whose message is the call's argument, and a call that only passes its own parameter on
  makes the calling function a stopper in turn.
A message keeps the literal text of its expression; whatever is computed is shown as '*'. A
Fortran format takes the arguments after it in the order of its A edits (the other edits print
numbers, shown as '*').

The scan is made for another mark as well: scan(root, mark, suffix) finds the refusals
"... IS NOT PART OF KORVID" the same way (tests/decks/refusals.py).
"""
import os
import re
import sys

SUFFIX = re.compile(r"\s*\b(IS|ARE)\s+NOT\s+AVAILABLE\s+YET\b.*$", re.S)
MARK = "NOT AVAILABLE YET"
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "else", "do", "case", "decltype",
            "static_assert", "alignof", "new", "delete", "throw"}
# Tokens that carry no part of a message: grouping, concatenation, conversions to a string.
GLUE = {"(", ")", "+", ".", "c_str", "std", "::", "string", "trimmed", "str", "data", "Word8"}


def tokenize(text):
    """C++ tokens without comments: (kind, value, line); adjacent string literals are joined."""
    toks = []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            i = j
        elif c == "#" and (not toks or toks[-1][2] != line):
            # A preprocessor line (with its continuations).
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
        elif c == "R" and text.startswith('R"', i):
            j = text.find("(", i + 2)
            delim = ")" + text[i + 2:j] + '"'
            k = text.find(delim, j + 1)
            val = text[j + 1:k]
            push_string(toks, val, line)
            line += text.count("\n", i, k)
            i = k + len(delim)
        elif c == '"':
            j, buf = i + 1, []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    esc = text[j + 1]
                    buf.append({"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}.get(esc, esc))
                    j += 2
                else:
                    buf.append(text[j])
                    j += 1
            push_string(toks, "".join(buf), line)
            i = j + 1
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            toks.append(("char", text[i:j + 1], line))
            i = j + 1
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            toks.append(("id", text[i:j], line))
            i = j
        elif c.isdigit():
            j = i
            while j < n and (text[j].isalnum() or text[j] in "._'"):
                j += 1
            toks.append(("num", text[i:j], line))
            i = j
        elif text.startswith("::", i) or text.startswith("->", i):
            toks.append(("op", text[i:i + 2], line))
            i += 2
        else:
            toks.append(("op", c, line))
            i += 1
    return toks


def push_string(toks, val, line):
    if toks and toks[-1][0] == "str":
        toks[-1] = ("str", toks[-1][1] + val, toks[-1][2])
    else:
        toks.append(("str", val, line))


_MATCH = {}


def matching(toks, i):
    """Index of the bracket closing the one at i."""
    table = _MATCH.get(id(toks))
    if table is None:
        table, stack = {}, []
        for j, (k, v, _) in enumerate(toks):
            if k != "op":
                continue
            if v in "([{":
                stack.append(j)
            elif v in ")]}" and stack:
                table[stack.pop()] = j
        _MATCH[id(toks)] = table
    return table.get(i, len(toks) - 1)


def split_args(toks, lo, hi):
    """The top-level comma-separated pieces of toks[lo:hi] as (start, end) pairs."""
    out, depth, start = [], 0, lo
    for j in range(lo, hi):
        k, v, _ = toks[j]
        if k == "op" and v in "([{":
            depth += 1
        elif k == "op" and v in ")]}":
            depth -= 1
        elif k == "op" and v == "," and depth == 0:
            out.append((start, j))
            start = j + 1
    if hi > lo:
        out.append((start, hi))
    return out


class Source:
    def __init__(self, path, rel):
        with open(path, encoding="utf-8", errors="replace") as f:
            self.text = f.read()
        self.rel = rel
        self._toks = None
        self.functions = []

    @property
    def toks(self):
        # Tokenised only when the file can hold a stop: most of the tree is never read twice.
        if self._toks is None:
            self._toks = tokenize(self.text)
            self.functions = self.find_functions()
        return self._toks

    def find_functions(self):
        """(body_open, body_close, name, params) of every function body, lambdas as name None."""
        toks, out = self.toks, []
        for i, (k, v, _) in enumerate(toks):
            if k != "op" or v != "{":
                continue
            j = i - 1
            # Qualifiers between the parameter list and the body.
            while j >= 0 and toks[j][0] == "id" and toks[j][1] in ("const", "noexcept", "override", "final", "mutable"):
                j -= 1
            if j < 0 or toks[j][1] != ")":
                # A trailing return type: "-> T {".
                m = j
                while m >= 0 and toks[m][0] in ("id",) or (m >= 0 and toks[m][1] in ("::", "<", ">", "*", "&")):
                    m -= 1
                if m >= 0 and toks[m][1] == "->":
                    j = m - 1
                    while j >= 0 and toks[j][0] == "id" and toks[j][1] in ("const", "noexcept", "mutable"):
                        j -= 1
                if j < 0 or toks[j][1] != ")":
                    if j >= 0 and toks[j][1] == "]":
                        out.append((i, matching(toks, i), None, []))
                    continue
            # Find the "(" of this ")".
            depth, o = 0, j
            while o >= 0:
                if toks[o][1] == ")":
                    depth += 1
                elif toks[o][1] == "(":
                    depth -= 1
                    if depth == 0:
                        break
                o -= 1
            name_tok = toks[o - 1] if o > 0 else ("op", "", 0)
            if name_tok[1] == "]":
                out.append((i, matching(toks, i), None, []))
                continue
            if name_tok[0] != "id" or name_tok[1] in KEYWORDS:
                continue
            params = []
            for a, b in split_args(toks, o + 1, j):
                ids = [toks[x][1] for x in range(a, b) if toks[x][0] == "id"]
                eq = [x for x in range(a, b) if toks[x][1] == "="]
                if eq:
                    ids = [toks[x][1] for x in range(a, eq[0]) if toks[x][0] == "id"]
                params.append(ids[-1] if len(ids) >= 2 else "")
            out.append((i, matching(toks, i), name_tok[1], params))
        return out

    def enclosing(self, pos):
        """The innermost named function whose body holds token pos (lambdas skipped)."""
        best = None
        for lo, hi, name, params in self.functions:
            if lo < pos < hi and name is not None and (best is None or lo > best[0]):
                best = (lo, hi, name, params)
        return best


def argument_around(toks, pos):
    """The argument (start, end, call_open, index) of the innermost call holding token pos."""
    depth, j = 0, pos
    while j >= 0:
        v = toks[j][1] if toks[j][0] == "op" else None
        if v in (")", "]", "}"):
            depth += 1
        elif v in ("(", "[", "{"):
            if depth == 0:
                break
            depth -= 1
        j -= 1
    if j < 0 or toks[j][1] != "(":
        return None
    close = matching(toks, j)
    for idx, (a, b) in enumerate(split_args(toks, j + 1, close)):
        if a <= pos < b:
            return a, b, j, idx
    return None


def render(toks, a, b, params):
    """The message of toks[a:b]: literal text kept, each computed piece '*', a piece naming one
    of params as ('param', index)."""
    parts, run = [], []

    def flush():
        if run:
            named = [params.index(v) for v in run if v in params and v]
            parts.append(("param", named[0]) if named else "*")
            run.clear()

    for x in range(a, b):
        k, v, _ = toks[x]
        if k == "str":
            flush()
            parts.append(v)
        elif v in GLUE:
            continue
        else:
            run.append(v)
    flush()
    return parts


def local_literals(src, pos, a, b):
    """The literals a local variable standing alone in toks[a:b] is given in its function, if any."""
    toks = src.toks
    names = [toks[x][1] for x in range(a, b) if toks[x][0] == "id" and toks[x][1] not in GLUE]
    fn = src.enclosing(pos)
    if len(names) != 1 or fn is None:
        return []
    out = []
    for x in range(fn[0], fn[1] - 2):
        if toks[x][1] == names[0] and toks[x + 1][1] == "=" and toks[x + 2][0] == "str" and toks[x + 3][1] == ";":
            out.append(toks[x + 2][1])
    return out


FORMAT_EDIT = re.compile(r"(\d*)([AILFEGDZ])\d*(?:\.\d+)?", re.I)


def format_items(text):
    """The items of a Fortran format "(...)" in order: text pieces as str ("\n" for each '/'),
    and for each edit descriptor that takes an argument ("edit", letter): 'A', or 'I', 'F', ...
    for numbers; None when the text is no format holding a quoted piece."""
    if not text.startswith("(") or "'" not in text:
        return None
    out, i, n = [], 1, len(text)
    while i < n:
        c = text[i]
        if c == "'":
            j, buf = i + 1, []
            while j < n:
                if text[j] == "'":
                    if j + 1 < n and text[j + 1] == "'":
                        buf.append("'")
                        j += 2
                        continue
                    break
                buf.append(text[j])
                j += 1
            out.append("".join(buf))
            i = j + 1
            continue
        if c == "/":
            out.append("\n")
            i += 1
            continue
        m = re.match(r"(\d+)H", text[i:])
        if m and (i == 0 or not text[i - 1].isalnum()):
            k = int(m.group(1))
            out.append(text[i + len(m.group(0)):i + len(m.group(0)) + k])
            i += len(m.group(0)) + k
            continue
        m = FORMAT_EDIT.match(text, i)
        if m and (i == 0 or not text[i - 1].isalnum()) and m.end() <= n and \
                (m.end() == n or not text[m.end()].isalpha()):
            out.extend([("edit", m.group(2).upper())] * (int(m.group(1)) if m.group(1) else 1))
            i = m.end()
            continue
        i += 1
    return out


def strip_format(text):
    # The text of a one-item Fortran format "(1X,'...')" or "(/,1X,A,'...')".
    if text.startswith("("):
        q = text.find("'")
        if q >= 0:
            text = text[q + 1:]
        text = text.rstrip("')")
    return text


def message_text(parts, suffix=None):
    """The message of parts, from the start of the printed line that holds the mark."""
    text = "".join(p if isinstance(p, str) else "\0" for p in parts)
    text = (suffix or SUFFIX).sub("", strip_format(text)).rstrip()
    return text.split("\n")[-1].strip().strip("'").strip()


def format_parts(toks, call, idx, fmt, params):
    """The parts of a message a format literal (argument idx of the call at toks[call]) prints
    with the arguments after it; None when the literal takes none."""
    items = format_items(fmt)
    if items is None:
        return None
    args = split_args(toks, call + 1, matching(toks, call))[idx + 1:]
    parts, k = [], 0
    for x in items:
        if isinstance(x, str):
            parts.append(x)
        elif x[1] == "A" and k < len(args):
            parts.extend(render(toks, args[k][0], args[k][1], params))
            k += 1
        else:
            parts.append("*")
            k += 1
    return parts


def scan(root, mark=MARK, suffix=SUFFIX):
    sources = []
    for dirpath, dirnames, files in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not d.startswith("build")
                       and d not in ("tests", "bench", "node_modules")]
        if rel != "." and rel.split(os.sep)[0] in ("tests", "bench", "examples", "scripts"):
            continue
        for f in sorted(files):
            if f.endswith((".cpp", ".h", ".hpp", ".cc")):
                sources.append(Source(os.path.join(dirpath, f), os.path.normpath(os.path.join(rel, f))))
    found = {}  # message -> set of places
    stoppers = []  # (function name, parameter index, template parts)
    seen_stoppers = set()

    def record(template, fill, src, line):
        text = "".join(p if isinstance(p, str) else fill for p in template)
        msg = message_text([text], suffix)
        found.setdefault(msg.replace("\0", "*"), set()).add(f"{src.rel}:{line}")

    def add_stopper(src, pos, template):
        fn = src.enclosing(pos)
        if fn is None:
            return False
        key = (fn[2], template[0], "".join(p if isinstance(p, str) else "\0" for p in template[1]))
        if key not in seen_stoppers:
            seen_stoppers.add(key)
            stoppers.append((fn[2], template[0], template[1], f"{src.rel}"))
        return True

    # Literals holding the mark.
    def holds_mark(v):
        # A format may split the words of the mark over two quoted pieces.
        items = format_items(v)
        return mark in v or (items is not None and mark in "".join(x for x in items if isinstance(x, str)))

    last_word = mark.split()[-1]
    for src in sources:
        if last_word not in src.text:
            continue
        toks = src.toks
        for pos, (k, v, line) in enumerate(toks):
            if k != "str" or not holds_mark(v):
                continue
            fn = src.enclosing(pos)
            params = fn[3] if fn else []
            arg = argument_around(toks, pos)
            if arg is None:
                found.setdefault(message_text([v], suffix) or "*", set()).add(f"{src.rel}:{line}")
                continue
            a, b, call, idx = arg
            parts = render(toks, a, b, params)
            filled = format_parts(toks, call, idx, v, params) if parts == [v] else None
            if filled is not None:
                # A format whose edits take the arguments after it: the name is one of them.
                parts = filled
                if any(isinstance(p, tuple) for p in parts):
                    pidx = next(p[1] for p in parts if isinstance(p, tuple))
                    if add_stopper(src, pos, (pidx, [p if not isinstance(p, tuple) else ("slot",) for p in parts])):
                        continue
                names = [x for x in split_args(toks, call + 1, matching(toks, call))[idx + 1:]]
                values = []
                if parts.count("*") == 1 and len(names) == 1:
                    values = local_literals(src, pos, names[0][0], names[0][1])
                for value in values:
                    record([p if p != "*" else value for p in parts], "*", src, line)
                if values:
                    continue
                record(parts, "*", src, line)
                continue
            if message_text([p for p in parts if isinstance(p, str)], suffix) == "" and len(parts) == 1:
                # A format whose A edit takes the name: the message is the next argument.
                args = split_args(toks, call + 1, matching(toks, call))
                if idx + 1 < len(args):
                    parts = render(toks, args[idx + 1][0], args[idx + 1][1], params)
            slots = [p for p in parts if not isinstance(p, str)]
            if any(isinstance(p, tuple) for p in slots):
                pidx = next(p[1] for p in slots if isinstance(p, tuple))
                template = [p if not isinstance(p, tuple) else ("slot",) for p in parts]
                if add_stopper(src, pos, (pidx, template)):
                    continue
            record([p if isinstance(p, str) else "*" for p in parts], "*", src, line)

    # Calls of the stoppers, until no new stopper appears.
    done = 0
    while done < len(stoppers):
        name, pidx, template, _ = stoppers[done]
        done += 1
        for src in sources:
            if name not in src.text:
                continue
            toks = src.toks
            for pos, (k, v, line) in enumerate(toks):
                if k != "id" or v != name or pos + 1 >= len(toks) or toks[pos + 1][1] != "(":
                    continue
                before = pos - 1
                while before >= 1 and toks[before][1] == "::":
                    before -= 2
                prev = toks[before] if before >= 0 else ("op", ";", 0)
                if (prev[0] == "id" and prev[1] not in ("return", "else", "do", "case")) or prev[1] in ("*", "&", ">", "~"):
                    continue  # a declaration or definition
                close = matching(toks, pos + 1)
                args = split_args(toks, pos + 2, close)
                if pidx >= len(args):
                    continue
                fn = src.enclosing(pos)
                params = fn[3] if fn else []
                parts = render(toks, args[pidx][0], args[pidx][1], params)
                merged = []
                for p in template:
                    if isinstance(p, tuple):
                        merged.extend(parts)
                    else:
                        merged.append(p)
                inner = [p for p in merged if isinstance(p, tuple) and p[0] == "param"]
                if inner and fn is not None:
                    tmpl = [p if not (isinstance(p, tuple) and p[0] == "param") else ("slot",) for p in merged]
                    add_stopper(src, pos, (inner[0][1], tmpl))
                    continue
                values = local_literals(src, pos, args[pidx][0], args[pidx][1]) if parts == ["*"] else []
                for value in values:
                    record([p if isinstance(p, str) else value for p in template], "*", src, line)
                if values:
                    continue
                record([p if isinstance(p, str) else "*" for p in merged], "*", src, line)
    return found


def read_list(path):
    entries, problems = {}, []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if " | " not in line:
                problems.append(f"{path}:{n}: no ' | ' between the message and the issue title")
                continue
            msg, title = (s.strip() for s in line.split(" | ", 1))
            if not msg or not title:
                problems.append(f"{path}:{n}: an empty message or issue title")
                continue
            if msg in entries:
                problems.append(f"{path}:{n}: '{msg}' listed twice")
            entries[msg] = title
    return entries, problems


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    found = scan(argv[1])
    if argv[2] == "--print":
        for msg in sorted(found):
            print(f"{msg}    [{', '.join(sorted(found[msg]))}]")
        return 0
    listed, problems = read_list(argv[2])
    for msg in sorted(found):
        if msg not in listed:
            problems.append(f"a stop not in the list: '{msg}' at {', '.join(sorted(found[msg]))}")
    for msg in sorted(listed):
        if msg not in found:
            problems.append(f"listed but no longer in the source (take the line out): '{msg}'")
    for p in problems:
        print(p)
    print(f"{len(found)} stops found, {len(listed)} listed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
