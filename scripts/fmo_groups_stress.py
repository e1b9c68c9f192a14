#!/usr/bin/env python3
"""Stress run of the suite's FMO decks that divide the processes into groups.

    python3 scripts/fmo_groups_stress.py ROOT BUILD [--passes N] [--jobs J] [--cores A,B]
                                         [--decks NAME,...] [--work DIR]

Runs every deck script of tests/decks/ whose runs use $GPXJ NGROUP (or the ones --decks names), J
at once on the given cores (taskset), N passes. Each script runs against a shadow of ROOT whose
korvid-run, after the real one, keeps every run made on several processes in groups and runs the
same deck uninterrupted in one group: on one process, without $GPXJ, without the restart level
(IREST, IRESTL of $FMOPRP) and without the energy groups $FMOENM, $FMOEND and $FMOENT (once per
deck text and build, in a folder of its own, with the deck script's environment). After each pass
every printed energy ("Total energy of the molecule", the corrected totals of a counterpoise run),
gradient ("Energy gradient ... G(n)" rows), dipole ("DA(n)=") and excitation energy of the group
run is compared with the uninterrupted run's, in the order printed: energies to 1e-6 hartree,
gradients to 1e-5 hartree/bohr, dipoles to 1e-4 debye, excitation energies to 2e-3 eV (their F8.3
print). The verdict of each deck script is counted too.

A group run that stopped, or whose uninterrupted run stopped or cannot stand for it (the
free-state pass of the pair decomposition, IPIEDA with IREST=2), is counted apart and not
compared. The last line gives the passes, cores, group runs compared and how many differed.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

TOL = {"energy": 1e-6, "gradient": 1e-5, "dipole": 1e-4, "excitation": 2e-3}
NUM = r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[EeDd][-+]?\d+)?"


# ---------------------------------------------------------------- decks

def group_decks(root):
    """The deck scripts of the suite with a run in groups."""
    decks = []
    d = os.path.join(root, "tests", "decks")
    for name in sorted(os.listdir(d)):
        if not name.endswith(".sh"):
            continue
        with open(os.path.join(d, name), errors="replace") as f:
            text = f.read()
        if re.search(r"NGROUP", text) and "FMO" in text.upper():
            decks.append(name[:-3])
    return decks


def is_group_run(text, nproc):
    if nproc < 2:
        return False
    m = re.search(r"\$GPXJ\b([^$]*)", text, re.I)
    if not m:
        return False
    n = re.search(r"NGROUP\s*=\s*(\d+)", m.group(1), re.I)
    return bool(n) and int(n.group(1)) >= 2


def without_group(text, name):
    """Removes the group NAME: its card to its $END, and the groups it holds ($VEC) with it."""
    out, depth = [], 0
    for line in text.splitlines(keepends=True):
        card = line.lstrip()
        opens = card.startswith("$") and not re.match(r"\$END\b", card, re.I)
        # A group that ends on its own card.
        closed = opens and re.search(r"\$END\b", card[1:], re.I) is not None
        if depth == 0:
            if re.match(r"\$" + name + r"\b", card, re.I):
                depth = 0 if closed else 1
            else:
                out.append(line)
        elif re.match(r"\$END\b", card, re.I):
            depth -= 1
        elif opens and not closed:
            depth += 1
    return "".join(out)


def uninterrupted(text):
    """The deck of the uninterrupted one-group run, or None when none can stand for it."""
    prp = re.search(r"\$FMOPRP\b(.*?)\$END", text, re.I | re.S)
    if prp:
        words = prp.group(1)
        irest = re.search(r"\bIREST\s*=\s*(\d+)", words, re.I)
        if irest and int(irest.group(1)) % 1024 == 2 and re.search(r"\bIPIEDA\s*=\s*[12]", words, re.I):
            return None  # the free-state pass of the pair decomposition
        words = re.sub(r"\bIRESTL?\s*=\s*\d+", "", words, flags=re.I)
        text = text[: prp.start(1)] + words + text[prp.end(1):]
    text = without_group(text, "GPXJ")
    for g in ("FMOENM", "FMOEND", "FMOENT"):
        text = without_group(text, g)
    return text


# ---------------------------------------------------------------- the values printed

# Lines other processes print (their timing, a group master's end of the FMO step), which may
# fall between the lines of the run's master.
TIMING = re.compile(r"^ (ON NODE|TOTAL WALL CLOCK TIME=|STEP CPU TIME|Successfully finished FMO calculation)")


def values(out):
    """(kind, label, value) of every energy, gradient, dipole and excitation energy printed."""
    got = []
    lines = [l for l in out.splitlines() if not TIMING.match(l)]
    grad = None
    bsse = None
    for l in lines:
        if grad is not None:
            m = re.match(r"^\s+(\d+)\s+\d+\s+" + NUM + r"\s+(" + NUM + r")\s+(" + NUM + r")\s+(" + NUM + r")\s*$", l)
            if m:
                for k in range(3):
                    got.append(("gradient", "%s atom %s %s" % (grad, m.group(1), "xyz"[k]), float(m.group(2 + k))))
                continue
            # Other processes' lines may fall among the rows: the table ends at its last line.
            if "MAXIMUM GRADIENT" in l:
                grad = None
            continue
        m = re.search(r"Energy gradient \(hartree/bohr\), (.*): (G\(\d\))", l)
        if m:
            grad = m.group(1) + " " + m.group(2)
            continue
        m = re.search(r"Total energy of the molecule: (E\w*\s*\(\d\))=\s*(" + NUM + ")", l)
        if m:
            got.append(("energy", m.group(1).replace(" ", ""), float(m.group(2))))
            continue
        m = re.search(r"Total energy (E\w*\s*\(\d\)) without BSSE correction:\s*(" + NUM + ")", l)
        if m:
            bsse = m.group(1).replace(" ", "")
            got.append(("energy", bsse + " without BSSE", float(m.group(2))))
            continue
        m = re.search(r"with    BSSE correction:\s*(" + NUM + ")", l)
        if m and bsse:
            got.append(("energy", bsse + " with BSSE", float(m.group(1))))
            bsse = None
            continue
        m = re.search(r"Dipole moment D\(xyz\),DA\((\d)\)=(.*)", l)
        if m:
            for k, v in enumerate(re.findall(NUM, m.group(2))):
                got.append(("dipole", "DA(%s) %d" % (m.group(1), k + 1), float(v)))
            continue
        m = re.search(r"STATE\s+(\d+) , EXCITATION ENERGY =\s*(" + NUM + ")", l)
        if m:
            got.append(("excitation", "state %s" % m.group(1), float(m.group(2))))
    return got


def compare(a, b, any_order=False):
    """The first difference of the two runs' values, or None. Values are matched by label, in the
    order each label is printed (any_order: sorted, for the free monomers of a zero-body run, which
    each group prints as it finishes them); a restart prints no moments, so dipoles and excitation
    energies of the uninterrupted run may be missing from the group run, energies and gradients
    not."""
    if not a:
        return "no values printed"
    def by_label(v):
        d = {}
        for k, l, x in v:
            d.setdefault((k, l), []).append(x)
        if any_order:
            for xs in d.values():
                xs.sort()
        return d
    da, db = by_label(a), by_label(b)
    for (k, l), xs in da.items():
        ys = db.get((k, l))
        if ys is None:
            return "%s %s is not printed by the uninterrupted run" % (k, l)
        if len(xs) != len(ys):
            return "%s %s printed %d times, by the uninterrupted run %d" % (k, l, len(xs), len(ys))
        for x, y in zip(xs, ys):
            if abs(x - y) > TOL[k]:
                return "%s %s: %.9f, uninterrupted %.9f" % (k, l, x, y)
    for (k, l) in db:
        if k in ("energy", "gradient") and (k, l) not in da:
            return "%s %s of the uninterrupted run is not printed" % (k, l)
    return None


# ---------------------------------------------------------------- the korvid-run of the shadow

def shadow_run(argv):
    """Run as the shadow root's korvid-run: the real one, then the keeping described above."""
    real = os.environ["FMO_STRESS_REAL"]
    keep = os.environ["FMO_STRESS_KEEP"]
    refs = os.environ["FMO_STRESS_REFS"]
    deck = argv[0] if argv else ""
    nproc = int(argv[1]) if len(argv) > 1 and argv[1].isdigit() else 1
    with tempfile.TemporaryFile() as out:
        rc = subprocess.call([real] + argv, stdout=out)
        out.seek(0)
        data = out.read()
    sys.stdout.buffer.write(data)
    sys.stdout.flush()
    try:
        with open(deck, errors="replace") as f:
            text = f.read()
    except OSError:
        return rc
    if not is_group_run(text, nproc):
        return rc
    ref = uninterrupted(text)
    key = None
    if ref is not None:
        build = os.environ.get("KORVID_BUILD", "")
        key = hashlib.sha1((build + "\0" + ref).encode()).hexdigest()
        reference(real, refs, key, ref, os.path.basename(deck))
    d = os.path.join(keep, uuid.uuid4().hex)
    os.makedirs(d)
    with open(os.path.join(d, "run.out"), "wb") as f:
        f.write(data)
    with open(os.path.join(d, "run.inp"), "w") as f:
        f.write(text)
    with open(os.path.join(d, "info.json"), "w") as f:
        json.dump({"rc": rc, "nproc": nproc, "deck": os.path.basename(deck), "key": key,
                   "script": os.environ.get("FMO_STRESS_DECK", "")}, f)
    return rc


def reference(real, refs, key, text, name):
    """The uninterrupted run of deck text, once: the first caller runs it, the others wait."""
    d = os.path.join(refs, key)
    done = os.path.join(d, "rc")
    try:
        os.makedirs(d)
    except FileExistsError:
        while not os.path.exists(done):
            time.sleep(1)
        return
    work = tempfile.mkdtemp(prefix="ref.", dir=refs)
    rc = -1
    try:
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
        env = dict(os.environ)
        env.pop("KORVID_SCRATCH", None)
        with open(os.path.join(d, "run.out"), "wb") as out:
            rc = subprocess.call([real, name, "1"], stdout=out, stderr=subprocess.DEVNULL, cwd=work, env=env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        with open(done + ".tmp", "w") as f:
            f.write(str(rc))
        os.rename(done + ".tmp", done)


# ---------------------------------------------------------------- the passes

def make_shadow(root, work):
    shadow = os.path.join(work, "root")
    os.makedirs(shadow, exist_ok=True)
    for e in os.listdir(root):
        if e in ("korvid-run", "build") or e.startswith("."):
            continue
        p = os.path.join(shadow, e)
        if not os.path.lexists(p):
            os.symlink(os.path.join(root, e), p)
    run = os.path.join(shadow, "korvid-run")
    with open(run, "w") as f:
        f.write("#!/bin/sh\nexec %s %s --shadow-run \"$@\"\n" % (sys.executable, os.path.abspath(__file__)))
    os.chmod(run, 0o755)
    return shadow


def deck_commands(args, decks, shadow):
    """Each deck test's command and working folder as the suite registers it, ROOT the shadow."""
    got = json.loads(subprocess.check_output(["ctest", "--show-only=json-v1"], cwd=args.build))
    cmds = {}
    for t in got.get("tests", []):
        name = t.get("name", "")
        if not name.startswith("deck_") or name[5:] not in decks or "command" not in t:
            continue
        cmd = [shadow if c == args.root else c for c in t["command"]]
        cwd = args.build
        for p in t.get("properties", []):
            if p.get("name") == "WORKING_DIRECTORY":
                cwd = p["value"]
        cmds[name[5:]] = (cmd, cwd)
    missing = [d for d in decks if d not in cmds]
    if missing:
        sys.exit("not tests of the suite in %s: %s" % (args.build, ", ".join(missing)))
    return cmds


def run_pass(args, shadow, work, n, decks):
    keep = os.path.join(work, "pass%d" % n)
    os.makedirs(keep, exist_ok=True)
    env = dict(os.environ, FMO_STRESS_REAL=os.path.join(args.root, "korvid-run"), FMO_STRESS_KEEP=keep,
               FMO_STRESS_REFS=os.path.join(work, "refs"), KORVID_END_PAUSE="0", OPENBLAS_NUM_THREADS="1",
               TMPDIR=os.path.join(work, "tmp"))
    os.makedirs(env["FMO_STRESS_REFS"], exist_ok=True)
    os.makedirs(env["TMPDIR"], exist_ok=True)
    cmds = deck_commands(args, decks, shadow)
    # A deck named twice runs twice (several copies at once stress it the most).
    pending, running, verdicts = list(enumerate(decks)), [], {}
    while pending or running:
        while pending and len(running) < args.jobs:
            k, d = pending.pop(0)
            log = open(os.path.join(keep, "%s.%d.log" % (d, k)), "w")
            cmd, cwd = cmds[d]
            p = subprocess.Popen(["taskset", "-c", args.cores] + cmd, stdout=log, stderr=subprocess.STDOUT, cwd=cwd,
                                 env=dict(env, FMO_STRESS_DECK=d))
            running.append((k, d, p, log))
        time.sleep(1)
        for item in list(running):
            k, d, p, log = item
            if p.poll() is not None:
                log.close()
                verdicts[(k, d)] = p.returncode
                running.remove(item)
    return keep, verdicts


def judge(work, keep):
    runs = []
    for e in sorted(os.listdir(keep)):
        info = os.path.join(keep, e, "info.json")
        if not os.path.exists(info):
            continue
        with open(info) as f:
            i = json.load(f)
        with open(os.path.join(keep, e, "run.out"), errors="replace") as f:
            out = f.read()
        if i["rc"] != 0:
            runs.append((i, "stopped", "status %d" % i["rc"]))
            continue
        if i["key"] is None:
            runs.append((i, "apart", "no uninterrupted run stands for it"))
            continue
        rd = os.path.join(work, "refs", i["key"])
        with open(os.path.join(rd, "rc")) as f:
            rrc = int(f.read())
        if rrc != 0:
            runs.append((i, "apart", "the uninterrupted run stopped (status %d)" % rrc))
            continue
        with open(os.path.join(rd, "run.out"), errors="replace") as f:
            ref = f.read()
        with open(os.path.join(keep, e, "run.inp"), errors="replace") as f:
            fmo0 = re.search(r"RUNTYP\s*=\s*FMO0\b", f.read(), re.I) is not None
        got, want = values(out), values(ref)
        if not got and not want:
            runs.append((i, "apart", "neither run prints a total"))
            continue
        diff = compare(got, want, any_order=fmo0)
        runs.append((i, "differs" if diff else "same", diff or ""))
    return runs


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--shadow-run":
        sys.exit(shadow_run(sys.argv[2:]))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("root")
    ap.add_argument("build")
    ap.add_argument("--passes", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--cores", default="12,13")
    ap.add_argument("--decks", default="")
    ap.add_argument("--work", default="")
    args = ap.parse_args()
    args.root = os.path.abspath(args.root)
    args.build = os.path.abspath(args.build)
    decks = [d for d in args.decks.split(",") if d] or group_decks(args.root)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="fmo-stress.")
    os.makedirs(work, exist_ok=True)
    shadow = make_shadow(args.root, work)
    print("%d decks, %d passes, %d at once on cores %s; runs kept in %s" %
          (len(decks), args.passes, args.jobs, args.cores, work), flush=True)
    total = {"same": 0, "differs": 0, "stopped": 0, "apart": 0}
    failed_decks = 0
    for n in range(1, args.passes + 1):
        t0 = time.time()
        keep, verdicts = run_pass(args, shadow, work, n, decks)
        runs = judge(work, keep)
        count = {k: sum(1 for r in runs if r[1] == k) for k in total}
        for k in total:
            total[k] += count[k]
        bad = sorted(d for (k, d), rc in verdicts.items() if rc != 0)
        failed_decks += len(bad)
        print("pass %d (%.0f s): %d group runs, %d as uninterrupted, %d differ, %d stopped, %d apart; "
              "deck scripts failed: %s" % (n, time.time() - t0, len(runs), count["same"], count["differs"],
                                            count["stopped"], count["apart"], ", ".join(bad) or "none"), flush=True)
        for i, verdict, why in runs:
            if verdict == "differs":
                print("  DIFFERS %s (%s, %d processes): %s" % (i["script"], i["deck"], i["nproc"], why), flush=True)
    print("%d passes on cores %s, %d at once: %d group runs compared, %d differed from the uninterrupted "
          "one-group run; %d stopped, %d apart; %d deck script runs failed" %
          (args.passes, args.cores, args.jobs, total["same"] + total["differs"], total["differs"], total["stopped"],
           total["apart"], failed_decks))
    return 1 if total["differs"] or failed_decks else 0


if __name__ == "__main__":
    sys.exit(main())
