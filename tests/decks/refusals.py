#!/usr/bin/env python3
"""refusals.py: the table of permanent refusals (tests/decks/refusals.table) against the program.

usage: refusals.py scan ROOT TABLE
           the table and the source agree: every "... IS NOT PART OF KORVID" stop the source can
           print has a row, every row's message is still in the source, and a row that points to
           another test (@FILE) finds its message checked there
       refusals.py run ROOT BUILD TABLE [--jobs J] [--only DECK,...]
           every deck row: DECK.inp on NP processes through korvid-run ends with status 143 (the
           launcher's view of the error stop) and prints a line holding the row's message

A message is the text of one printed line, '*' where the program fills in a value. The source
scan is the one tests/stops_scan.py makes of the stops that wait, with the other mark.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import stops_scan  # noqa: E402

MARK = "NOT PART OF KORVID"
SUFFIX = re.compile(r"\s*\b(IS|ARE)\s+NOT\s+PART\s+OF\s+KORVID\b.*$", re.S)


def read_table(path):
    rows, problems = [], []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("|", 2)
            if len(fields) != 3 or not fields[0] or not fields[2].strip():
                problems.append(f"{path}:{n}: not DECK|NP|MESSAGE")
                continue
            deck, np_, msg = fields[0].strip(), fields[1].strip(), fields[2].strip()
            if deck.startswith("@"):
                if np_ != "-":
                    problems.append(f"{path}:{n}: a row pointing to another test takes '-' for NP")
                    continue
            elif not np_.isdigit() or int(np_) < 1:
                problems.append(f"{path}:{n}: NP must be a process count")
                continue
            rows.append((n, deck, np_, msg))
    return rows, problems


def wild_pieces(msg):
    """The literal pieces of a message: '*' alone stands for filled-in text, runs of stars
    (a message's own '***') are text."""
    return re.split(r"(?<!\*)\*(?!\*)", msg)


def message_regex(msg):
    return re.compile(".*".join(re.escape(p) for p in wild_pieces(msg)))


# ---------------------------------------------------------------- source scan

def source_files(root):
    for dirpath, dirnames, files in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not d.startswith("build")
                       and d not in ("tests", "bench", "node_modules")]
        if rel != "." and rel.split(os.sep)[0] in ("tests", "bench", "examples", "scripts"):
            continue
        for f in files:
            if f.endswith((".cpp", ".h", ".hpp", ".cc")):
                yield os.path.join(dirpath, f)


def literal_texts(path):
    """The string literals of a file (adjacent ones joined), a Fortran format's also as the text
    it prints (its quoted pieces joined, each edit a NUL)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        toks = stops_scan.tokenize(f.read())
    out = []
    for k, v, _ in toks:
        if k == "str":
            out.append(v)
            items = stops_scan.format_items(v)
            if items is not None:
                out.append("".join(x if isinstance(x, str) else "\0" for x in items))
    return out


def in_source(msg, texts, cache):
    """Whether every literal piece of msg is in one string literal of the source."""
    for piece in wild_pieces(msg):
        piece = piece.strip()
        if len(piece) < 4:
            continue
        # A piece may be split over adjacent literals or a format's quoted pieces: the files
        # holding its first words are read as literals.
        head = piece[:12]
        hits = [p for p, t in texts.items() if head in t or head.replace("'", "''") in t]
        if not hits:
            return False
        ok = False
        for p in hits:
            if p not in cache:
                cache[p] = literal_texts(p)
            if any(piece in lit for lit in cache[p]):
                ok = True
                break
        if not ok:
            return False
    return True


def pointer_holds(path, msg):
    """Whether the test file holds msg outside its comments (quoting undone, a string split over
    adjacent literals on two lines joined)."""
    want = message_regex(msg)
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l for l in f if not l.lstrip().startswith("#")]
    text = re.sub(r"(['\"])\s*\n\s*\1", "", "".join(lines))
    text = text.replace("\\$", "$").replace("\\'", "'").replace('\\"', '"')
    return any(want.search(line) for line in text.splitlines())


# The tag a stop's first line may open with, which a row may leave out.
ERROR_TAG = re.compile(r"^(\*+\s*)?ERROR\s*[:!]?\s*(\*+\s*)?")


def scan(root, table):
    rows, problems = read_table(table)
    decks = os.path.join(root, "tests", "decks")
    texts = {}
    for p in source_files(root):
        with open(p, encoding="utf-8", errors="replace") as f:
            texts[p] = f.read()
    cache = {}
    for n, deck, np_, msg in rows:
        if deck.startswith("@"):
            target = os.path.join(decks, deck[1:])
            if not os.path.isfile(target):
                problems.append(f"{table}:{n}: no test file tests/decks/{deck[1:]}")
            elif not pointer_holds(target, msg):
                problems.append(f"{table}:{n}: tests/decks/{deck[1:]} does not check '{msg}'")
        elif not os.path.isfile(os.path.join(decks, deck + ".inp")):
            problems.append(f"{table}:{n}: no deck tests/decks/{deck}.inp")
        if not in_source(msg, texts, cache):
            problems.append(f"{table}:{n}: the message is no longer in the source: '{msg}'")
    # Every refusal of the "IS NOT PART OF KORVID" form has its row.
    found = stops_scan.scan(root, MARK, SUFFIX)
    messages = ["".join(wild_pieces(msg)) for _, _, _, msg in rows]
    for what in sorted(found):
        bare = ERROR_TAG.sub("", what)
        want = re.compile(".*".join(re.escape(p) for p in bare.split("*")) + r"\s+(IS|ARE)\s+NOT\s+PART\s+OF\s+KORVID")
        if not any(want.search(m) for m in messages):
            problems.append(f"a refusal without its row: '{what} ... NOT PART OF KORVID' at "
                            f"{', '.join(sorted(found[what]))}")
    for p in problems:
        print(p)
    print(f"{len(rows)} rows, {len(found)} refusals of the not-part form in the source")
    return 1 if problems else 0


# ---------------------------------------------------------------- runs

def run_row(root, build, work, row):
    n, deck, np_, msg = row
    name = deck.replace("/", "_")
    d = os.path.join(work, f"{n}_{name}")
    os.makedirs(d)
    env = dict(os.environ, KORVID_NO_BUILD="1", KORVID_BUILD=build, KORVID_END_PAUSE="0", TMPDIR=d)
    env.pop("KORVID_SCRATCH", None)
    inp = os.path.join(root, "tests", "decks", deck + ".inp")
    try:
        p = subprocess.run([os.path.join(root, "korvid-run"), inp, np_], cwd=d, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=600)
        out, rc = p.stdout.decode("utf-8", "replace"), p.returncode
    except subprocess.TimeoutExpired as e:
        out, rc = (e.stdout or b"").decode("utf-8", "replace"), "timeout"
    shutil.rmtree(d, ignore_errors=True)
    want = message_regex(msg)
    printed = any(want.search(line) for line in out.splitlines())
    faults = []
    if rc != 143:
        faults.append(f"ended with status {rc}, not 143")
    if not printed:
        faults.append(f"printed no line holding '{msg}'")
    if faults:
        tail = "\n".join("    " + l for l in out.splitlines()[-8:])
        return f"FAIL: {deck} on {np_} (row {n}): " + "; ".join(faults) + "\n" + tail
    return None


def run(root, build, table, jobs, only):
    rows, problems = read_table(table)
    for p in problems:
        print(p)
    rows = [r for r in rows if not r[1].startswith("@") and (not only or r[1] in only)]
    if only and not rows:
        print("no row names " + ",".join(sorted(only)))
        return 1
    work = tempfile.mkdtemp(prefix="korvid-refusals.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as ex:
            results = list(ex.map(lambda r: run_row(root, build, work, r), rows))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failed = [r for r in results if r]
    for f in failed:
        print(f)
    print(f"{len(rows)} refusals run, {len(failed)} failed")
    return 1 if failed or problems else 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("scan")
    s.add_argument("root")
    s.add_argument("table")
    r = sub.add_parser("run")
    r.add_argument("root")
    r.add_argument("build")
    r.add_argument("table")
    r.add_argument("--jobs", type=int, default=4)
    r.add_argument("--only", default="")
    a = ap.parse_args(argv[1:])
    if a.cmd == "scan":
        return scan(os.path.abspath(a.root), a.table)
    only = {x for x in a.only.split(",") if x}
    return run(os.path.abspath(a.root), os.path.abspath(a.build), a.table, a.jobs, only)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
