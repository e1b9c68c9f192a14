#!/usr/bin/env python3
"""FMO runs whose atoms are the QM region of a QM/MM model (SIMOMM links), made from the deck
mm_fmo_simomm (ethanol and two methanols, RHF/STO-3G; the methyl group of ethanol is MM, each
methanol and the rest of ethanol with its link hydrogen a fragment).

usage: mm_fmo_simomm.py ROOT BUILD

- The FMO2 gradient on 1 and 2 processes: the same QM+MM energy (1e-9) and coupled gradient
  (1e-8).
- The QM part: an FMO2 run of the same 18 atoms from $FMOXYZ (the link hydrogen 1.07 Angstrom from
  its carbon towards the MM carbon) gives the same FMO2 energy (1e-9) and gradient G(2), which is
  the QM column of the coupling table (1e-8); the QM+MM energy is the FMO2 energy plus the MM
  energy times 0.0015936013717720609 (1e-9).
- The MM part: Richardson central differences (1e-3 and 2e-3 Angstrom) of the printed MM energy
  by the $FELXYZ coordinates of three QM atoms equal the MM column (1e-7; the column's kcal/mol
  per Angstrom to hartree per bohr factor 0.0008432969 is 9e-7 off the exact one).
- One fragment: with the methanols in the MM region and the rest of ethanol as the only
  fragment, the FMO run gives the energy of the plain SIMOMM gradient run of the same model
  (QM 1e-9, QM+MM 1e-9), and its coupled gradient equals Richardson central differences of its
  printed QM+MM energy (5e-7: the FMO gradient of one fragment is the SCF's own).
- The energy run prints the MM report once (the model as given) and the FMO2 energy of the
  gradient run, on 1 and 2 processes.
- A three-step optimisation on 1 and 2 processes: the same energy at every point (1e-8), the
  first point's energy is the gradient run's, and the last point lies below it.
- IMOMM links and a Hessian run are refused with their reasons.
Exit 0 when every check holds."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

BOHR_PER_ANGSTROM = 1.8897259877218677
TO_HARTREE = 0.0015936013717720609
QM = [2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(root, work, name, text, nproc=1, status=0):
    with open(os.path.join(work, name + ".inp"), "w") as f:
        f.write(text)
    p = subprocess.run([os.path.join(root, "korvid-run"), name + ".inp", str(nproc)], cwd=work,
                       capture_output=True, text=True)
    if p.returncode != status:
        sys.exit("FAIL: %s ended with status %d, not %d\n%s" % (name, p.returncode, status, p.stdout[-3000:]))
    return p.stdout


def number(out, label, which=-1):
    vals = re.findall(re.escape(label) + r"\s*(-?\d+\.\d+)", out)
    if not vals:
        sys.exit("FAIL: no line %r\n%s" % (label, out[-3000:]))
    return float(vals[which])


def table(out):
    """The coupling table: per Cartesian component the QM, MM and coupled values."""
    pos = out.rfind("INTERNAL        KORVID GRAD")
    rows = []
    for line in out[pos:].split("\n")[3:]:
        f = line.split()
        if len(f) != 4 or not f[0].isdigit():
            break
        rows.append([float(v) for v in f[1:]])
    return rows


def fmo_gradient(out):
    pos = out.rfind("Energy gradient (hartree/bohr), no BSSE: G(2)")
    rows = []
    for line in out[pos:].split("\n")[3:]:
        f = line.split()
        if len(f) != 6:
            break
        rows.extend(float(v) for v in f[3:])
    return rows


def felxyz(text):
    lines = text.split("\n")
    start = next(i for i, l in enumerate(lines) if l.strip() == "$FELXYZ") + 2
    return lines, start


def moved(text, atom, k, d):
    lines, start = felxyz(text)
    f = lines[start + atom - 1].split()
    f[2 + k] = "%.6f" % (float(f[2 + k]) + d)
    lines[start + atom - 1] = "  " + "  ".join(f)
    return "\n".join(lines)


def differences(root, work, text, atoms, label):
    """Richardson central differences of the value printed after label, per bohr."""
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for a in atoms:
            for k in range(3):
                for m in (1, 2):
                    for s in (1, -1):
                        jobs[(a, k, m, s)] = pool.submit(run, root, work, "d%d_%d_%d_%d" % (a, k, m, s + 1),
                                                         moved(text, a, k, s * m * 1e-3))
    out = {}
    for a in atoms:
        for k in range(3):
            q = [(number(jobs[(a, k, m, 1)].result(), label) - number(jobs[(a, k, m, -1)].result(), label)) /
                 (2e-3 * m) for m in (1, 2)]
            out[(a, k)] = (4 * q[0] - q[1]) / 3 / BOHR_PER_ANGSTROM
    return out


def qm_region_deck(text):
    """The QM molecule as an FMO deck of its own: QM atoms in $LINK order, then the link hydrogen."""
    lines, start = felxyz(text)
    xyz = {}
    for l in lines[start:]:
        f = l.split()
        if f[0] == "$END":
            break
        xyz[int(f[0])] = [float(v) for v in f[2:5]]
    z = {"C": 6, "O": 8, "H": 1}
    names = {int(l.split()[0]): l.split()[1] for l in lines[start:start + len(xyz)]}
    rows = ["%s %d %.10f %.10f %.10f" % (names[a][0], z[names[a][0]], *xyz[a]) for a in QM]
    c2, c1 = xyz[2], xyz[1]
    d = [c1[i] - c2[i] for i in range(3)]
    r = sum(v * v for v in d) ** 0.5
    rows.append("H 1 %.10f %.10f %.10f" % tuple(c2[i] + 1.07 * d[i] / r for i in range(3)))
    head = text[:text.index(" $LINK")] + text[text.index(" $TOPTMZ"):text.index(" $FELXYZ")]
    head = head.replace(" $TOPTMZ GRDMIN=0.00001 $END\n", "")
    return head + " $FMOXYZ\n" + "\n".join(rows) + "\n $END\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, build = sys.argv[1:]
    os.environ["KORVID_NO_BUILD"] = "1"
    os.environ["KORVID_BUILD"] = build
    os.environ["KORVID_END_PAUSE"] = "0"
    work = tempfile.mkdtemp(prefix="korvid-fmo-simomm.")
    try:
        shutil.copy(os.path.join(root, "tests/decks/mm_alkanol_nb.prm"), work)
        base = open(os.path.join(root, "tests/decks/mm_fmo_simomm.inp")).read()
        g1 = run(root, work, "grad1", base)
        g2 = run(root, work, "grad2", base, 2)
        e1, t1 = number(g1, "QM+MM Energy (Hartree):"), table(g1)
        check(len(t1) == 54, "the coupling table has a row for each of the 54 Cartesian components")
        check(abs(number(g2, "QM+MM Energy (Hartree):") - e1) < 1e-9, "2 processes: the QM+MM energy")
        check(max(abs(a[2] - b[2]) for a, b in zip(t1, table(g2))) < 1e-8, "2 processes: the coupled gradient")

        qm = run(root, work, "qmpart", qm_region_deck(base))
        efmo = number(g1, "Euncorr(2)=")
        check(abs(number(qm, "Euncorr(2)=") - efmo) < 1e-9, "the FMO2 energy of the QM part alone")
        gq = fmo_gradient(qm)
        check(len(gq) == 54 and max(abs(a - r[0]) for a, r in zip(gq, t1)) < 1e-8,
              "the QM column is the FMO2 gradient of the QM part alone")
        emm = number(g1, "MM Energy (kcal/mol)  :")
        check(abs(efmo + emm * TO_HARTREE - e1) < 1e-9, "QM+MM = FMO2 energy + MM energy")
        check(max(abs(r[0] + r[1] - r[2]) for r in t1) < 2e-8, "the coupled column is the sum of the two")

        atoms = [3, 9, 12]
        fd = differences(root, work, base, atoms, "MM Energy (kcal/mol)  :")
        worst = 0.0
        for a in atoms:
            k0 = QM.index(a)
            for k in range(3):
                worst = max(worst, abs(fd[(a, k)] * TO_HARTREE - t1[3 * k0 + k][1]))
        print("     MM column against the differences: largest %.1e" % worst)
        check(worst < 1e-7, "the MM column against differences of the MM energy")

        one = base.replace("IQMATM(1)=2,3,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21", "IQMATM(1)=2,3,7,8,9")
        one = one.replace("NFRAG=3\n   INDAT(1)=1,1,1,1,1,2,2,2,2,2,2,3,3,3,3,3,3,1", "NFRAG=1\n   INDAT(1)=1,1,1,1,1,1")
        plain = one.replace(" $CONTRL SCFTYP=RHF RUNTYP=GRADIENT $END",
                            " $CONTRL SCFTYP=RHF RUNTYP=GRADIENT COORD=FELDOR NZVAR=12 $END\n"
                            " $ZMAT DLC=.TRUE. AUTO=.TRUE. $END")
        plain = plain[:plain.index(" $FMO")] + plain[plain.index(" $LINK"):]
        plain = plain[:plain.index(" $DATA")] + plain[plain.index(" $FELXYZ"):]
        f1, p1 = run(root, work, "fmo1", one), run(root, work, "plain", plain)
        check(abs(number(f1, "Euncorr(1)=") - number(p1, "FINAL RHF ENERGY IS")) < 1e-9,
              "one fragment: the QM energy of the plain SIMOMM run")
        ef1 = number(f1, "QM+MM Energy (Hartree):")
        check(abs(ef1 - number(p1, "QM+MM Energy (Hartree):")) < 1e-9,
              "one fragment: the QM+MM energy of the plain SIMOMM run")
        tf1 = table(f1)
        fd = differences(root, work, one, [3, 9], "QM+MM Energy (Hartree):")
        worst = max(abs(fd[(a, k)] - tf1[3 * [2, 3, 7, 8, 9].index(a) + k][2]) for a in (3, 9) for k in range(3))
        print("     one fragment, coupled gradient against the differences: largest %.1e" % worst)
        check(worst < 5e-7, "one fragment: the coupled gradient against differences of the QM+MM energy")

        energy = base.replace("RUNTYP=GRADIENT", "RUNTYP=ENERGY")
        for n in (1, 2):
            e = run(root, work, "energy%d" % n, energy, n)
            check(e.count("Total Potential Energy :") == 1, "energy run, %d processes: one MM report" % n)
            check(abs(number(e, "Euncorr(2)=") - efmo) < 1e-9, "energy run, %d processes: the FMO2 energy" % n)
            check("QM+MM Energy" not in e, "energy run, %d processes: no relaxation" % n)

        opt = base.replace("RUNTYP=GRADIENT", "RUNTYP=OPTIMIZE").replace(
            " $SCF CONV=1.0E-9 $END", " $SCF CONV=1.0E-9 $END\n $STATPT NSTEP=3 $END")
        o1, o2 = run(root, work, "opt1", opt), run(root, work, "opt2", opt, 2)
        s1 = [float(v) for v in re.findall(r"NSERCH=\s*\d+\s+ENERGY=\s*(-?\d+\.\d+)", o1)]
        s2 = [float(v) for v in re.findall(r"NSERCH=\s*\d+\s+ENERGY=\s*(-?\d+\.\d+)", o2)]
        check(len(s1) == 4 and s1 == s2, "optimisation: the first point and three steps, the same energies on 2 processes")
        q1 = [float(v) for v in re.findall(r"QM\+MM Energy \(Hartree\):\s*(-?\d+\.\d+)", o1)]
        q2 = [float(v) for v in re.findall(r"QM\+MM Energy \(Hartree\):\s*(-?\d+\.\d+)", o2)]
        check(len(q1) >= 3 and len(q1) == len(q2) and max(abs(a - b) for a, b in zip(q1, q2)) < 1e-8,
              "optimisation: the QM+MM energy of every point on 2 processes")
        check(abs(q1[0] - e1) < 1e-9, "optimisation: the first point is the gradient run's")
        check(q1[-1] < q1[0] - 1e-3, "optimisation: the last point lies below the first")

        imomm = run(root, work, "imomm", base.replace("SIMOMM=.TRUE.", "IMOMM=.TRUE."), 1, 143)
        check("IMOMM LINKS IN AN FMO RUN ARE NOT PART OF KORVID" in imomm and "TERMINATED -ABNORMALLY-" in imomm,
              "IMOMM is refused with its reason")
        hess = run(root, work, "hessian", base.replace("RUNTYP=GRADIENT", "RUNTYP=HESSIAN"), 1, 143)
        check("DOES NOT TAKE IN THE MM ENVIRONMENT OF A QMMM FMO RUN" in hess, "a Hessian run is refused")
        if failures:
            sys.exit("FAIL: %d checks" % len(failures))
        print("PASS")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
