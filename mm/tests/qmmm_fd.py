#!/usr/bin/env python3
"""The coupled QM/MM gradient of a RUNTYP=GRADIENT deck against central differences of the
program's own coupled energies.

usage: qmmm_fd.py [--tol T] [--atoms 2,3] [--richardson] [--set OLD=NEW ...] [--nproc N]
                  ROOT BUILD DECK [QMONLY_DECK]

DECK is a QM/MM gradient deck whose $DATA is in bohr (--set replaces text in it first, for a
variant of one deck). Every Cartesian coordinate of every QM atom (of the --atoms listed) is
moved by +-1e-3 bohr and the deck run again (the MM environment is relaxed afresh at each
point); the difference quotient of the "QM+MM Energy (Hartree):" lines (with --richardson,
(4 D(h) - D(2h))/3, which also takes the steps +-2e-3) must equal the coupled gradient the
base run prints under "GRADIENT OF THE ENERGY" to T hartree/bohr (1e-6 by default). With
QMONLY_DECK (the same QM molecule without $LINK, run as a gradient) the gradient of the last
atom, the link hydrogen of a SIMOMM deck, must equal the QM gradient alone to 1e-7. The base
run uses N processes (1). Runs go four at a time. Exit 0 when every check holds."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

STEP = 1.0e-3
TOL = 1.0e-6
ENERGY = re.compile(r"QM\+MM Energy \(Hartree\):\s*(\S+)")


def run(root, work, name, text, nproc=1):
    path = os.path.join(work, name + ".inp")
    with open(path, "w") as f:
        f.write(text)
    out = subprocess.run([os.path.join(root, "korvid-run"), path, str(nproc)], cwd=work, capture_output=True,
                         text=True)
    if out.returncode != 0 or "TERMINATED NORMALLY" not in out.stdout:
        sys.exit("FAIL: run %s ended with status %d\n%s" % (name, out.returncode, out.stdout[-3000:]))
    return out.stdout


def split_data(text):
    """The deck as the lines before the atoms, the atom lines (symbol, charge, x, y, z), the rest."""
    lines = text.split("\n")
    start = next(i for i, l in enumerate(lines) if l.strip().upper() == "$DATA") + 3
    end = next(i for i in range(start, len(lines)) if lines[i].strip().upper() == "$END")
    atoms = [l.split() for l in lines[start:end]]
    return lines[:start], atoms, lines[end:]


def join_data(head, atoms, tail):
    body = ["%s %s %.10f %.10f %.10f" % (a[0], a[1], float(a[2]), float(a[3]), float(a[4])) for a in atoms]
    return "\n".join(head + body + tail)


def first_energy(out):
    m = ENERGY.search(out)
    if not m:
        sys.exit("FAIL: no QM+MM energy line\n" + out[-3000:])
    return float(m.group(1))


def gradient(out, nat):
    """The last printed "GRADIENT OF THE ENERGY" table (atom, symbol, three components)."""
    pos = out.rfind("GRADIENT OF THE ENERGY")
    rows = []
    for line in out[pos:].split("\n"):
        f = line.split()
        if len(f) == 5 and f[0].isdigit():
            rows.append([float(v) for v in f[2:]])
            if len(rows) == nat:
                return rows
    sys.exit("FAIL: no gradient table of %d atoms\n%s" % (nat, out[-3000:]))


def options(argv):
    opt = {"tol": TOL, "atoms": None, "richardson": False, "set": [], "nproc": 1}
    rest = []
    k = 0
    while k < len(argv):
        a = argv[k]
        if a == "--tol":
            opt["tol"] = float(argv[k + 1]); k += 2
        elif a == "--atoms":
            opt["atoms"] = [int(v) for v in argv[k + 1].split(",")]; k += 2
        elif a == "--richardson":
            opt["richardson"] = True; k += 1
        elif a == "--set":
            old, new = argv[k + 1].split("=", 1)
            opt["set"].append((old, new)); k += 2
        elif a == "--nproc":
            opt["nproc"] = int(argv[k + 1]); k += 2
        else:
            rest.append(a); k += 1
    return opt, rest


def main():
    opt, args = options(sys.argv[1:])
    if len(args) not in (3, 4):
        sys.exit(__doc__)
    root, build, deck = args[:3]
    os.environ["KORVID_NO_BUILD"] = "1"
    os.environ["KORVID_BUILD"] = build
    work = tempfile.mkdtemp(prefix="korvid-qmmm-fd.")
    try:
        # The parameter files the deck names sit beside it.
        for f in os.listdir(os.path.dirname(os.path.abspath(deck))):
            if f.endswith(".prm"):
                shutil.copy(os.path.join(os.path.dirname(os.path.abspath(deck)), f), work)
        text = open(deck).read()
        for old, new in opt["set"]:
            if old not in text:
                sys.exit("FAIL: %r is not in the deck" % old)
            text = text.replace(old, new)
        head, atoms, tail = split_data(text)
        nat = len(atoms)
        chosen = [a - 1 for a in opt["atoms"]] if opt["atoms"] else list(range(nat))
        base = run(root, work, "base", text, opt["nproc"])
        g = gradient(base, nat)
        steps = (1, 2) if opt["richardson"] else (1,)
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for a in chosen:
                for k in range(3):
                    for m in steps:
                        for sign in (1, -1):
                            moved = [list(x) for x in atoms]
                            moved[a][2 + k] = repr(float(moved[a][2 + k]) + sign * m * STEP)
                            name = "p%d_%d_%d%s" % (a + 1, k, m, "p" if sign > 0 else "m")
                            jobs[(a, k, m, sign)] = pool.submit(run, root, work, name, join_data(head, moved, tail))
        worst, bad = 0.0, []

        def quotient(a, k, m):
            return (first_energy(jobs[(a, k, m, 1)].result()) -
                    first_energy(jobs[(a, k, m, -1)].result())) / (2 * m * STEP)

        for a in chosen:
            for k in range(3):
                fd = quotient(a, k, 1)
                if opt["richardson"]:
                    fd = (4 * fd - quotient(a, k, 2)) / 3
                err = abs(fd - g[a][k])
                worst = max(worst, err)
                print("atom %d %s  analytic %14.9f  difference %14.9f  %.1e" % (a + 1, "xyz"[k], g[a][k], fd, err))
                if err > opt["tol"]:
                    bad.append((a + 1, "xyz"[k]))
        print("largest difference %.2e hartree/bohr" % worst)
        if len(args) == 4:
            qm = gradient(run(root, work, "qmonly", open(args[3]).read()), nat)
            for k in range(3):
                err = abs(qm[nat - 1][k] - g[nat - 1][k])
                print("link hydrogen %s  coupled %14.9f  QM alone %14.9f  %.1e" % ("xyz"[k], g[nat - 1][k],
                                                                                    qm[nat - 1][k], err))
                if err > 1e-7:
                    bad.append(("link hydrogen", "xyz"[k]))
        if bad:
            sys.exit("FAIL: %s" % bad)
        print("PASS")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
