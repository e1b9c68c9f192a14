#!/usr/bin/env python3
"""semi_identities.py ROOT: identities of the semi-empirical runs, each from korvid runs alone.

- ROHF of the planar methyl radical (PM3) equals a GVB run with one open shell, to 1e-9 hartree.
- A twisted N-methylacetamide (PM3): the energy with PEPTID=.TRUE. minus PEPTID=.FALSE. is
  k sum sin^2(dihedral) x 0.001593554619745917 over the two linkage entries (1e-10), and the
  difference of the two gradients is the gradient of that term by central differences (1e-7).
- A capped bond (PM3): the Hueckel guess and the core-Hamiltonian guess reach the same SCF.
- Formaldehyde (PM3), and bent HMgCl (AM1), LiOH (MNDO) and HCaF (PM3), whose metal pairs take
  their own core-core factors: the gradient components sum to zero; central differences of the
  energy against the analytic gradient, which converts with 0.52917724924/627.51 where the energy uses 23.061 and
  1/27.211652 (a relative offset of 2.7e-5).
- Two PM3 waters, each an SCF-MI fragment: 20 bohr apart the SCF-MI energy is the RHF energy
  (1e-9); hydrogen-bonded it lies above it, by 1e-4 to 0.03 hartree.
- The TDHF polarisability of a PM3 beryllium atom, static and at 0.06 a.u., is the two-level RPA
  of its one-centre integrals (1e-4 a.u. against the four printed decimals).
- A PM3 molecule without symmetry: the iterative first hyperpolarisability (INIB=2), static and SHG at
  0.05 a.u., equals the non-iterative one of the 2n+1 rule (2e-4).
- A cluster of 36 PM3 waters (216 orbitals): its diagonalisations by LAPACK's divide and conquer (the
  default from 200 orbitals) and by KDIAG=1 give the same heat to the printed digits, the same energy
  (1e-9) and the same gradient (1e-8).
"""
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
BOHR = 0.52917724924
failures = []


def run(name, text):
    d = tempfile.mkdtemp(prefix="semi-")
    path = os.path.join(d, name + ".inp")
    with open(path, "w") as f:
        f.write(text)
    out = subprocess.run([os.path.join(ROOT, "korvid-run"), path], cwd=d, capture_output=True, text=True,
                         env=dict(os.environ, KORVID_NO_BUILD="1"))
    if out.returncode != 0:
        print(out.stdout[-3000:])
        raise SystemExit(f"{name}: korvid ended with status {out.returncode}")
    punch = open(os.path.join(d, name + ".dat")).read() if os.path.exists(os.path.join(d, name + ".dat")) else ""
    return out.stdout, punch


def energy(text, label):
    return float(re.search(label + r"\s+(-?\d+\.\d+)", text).group(1))


def gradient(punch, nat):
    rows = punch.split("$GRAD")[1].splitlines()[2:2 + nat]
    return [[float(x) for x in r.split()[2:5]] for r in rows]


def check(what, got, want, tol):
    ok = abs(got - want) <= tol
    print(f"{'ok  ' if ok else 'FAIL'} {what}: {got:.12g} against {want:.12g} (tolerance {tol:g})")
    if not ok:
        failures.append(what)


def deck(contrl, scf, atoms, extra="", method="PM3"):
    s = f" $CONTRL {contrl} UNITS=BOHR $END\n $BASIS GBASIS={method} $END\n $SCF NCONV=10 {scf}$END\n{extra} $DATA\nx\nC1\n"
    for name, z, x in atoms:
        s += f"{name} {z}.0 " + " ".join(f"{v / BOHR:.12f}" for v in x) + "\n"
    return s + " $END\n"


# 1. ROHF = GVB with one open shell.
ch3 = [("C", 6, (0, 0, 0)), ("H", 1, (1.08, 0, 0)), ("H", 1, (-0.54, 0.935307, 0)), ("H", 1, (-0.54, -0.935307, 0))]
rohf, _ = run("rohf", deck("SCFTYP=ROHF MULT=2 MAXIT=100", "", ch3))
gvb, _ = run("gvb", deck("SCFTYP=GVB MULT=2 MAXIT=100", "NCO=3 NSETO=1 NO(1)=1 ", ch3))
check("ROHF and one-open-shell GVB energies", energy(gvb, "FINAL GVB ENERGY IS"), energy(rohf, "FINAL ROHF ENERGY IS"),
      1e-9)
check("ROHF and GVB heats of formation", energy(gvb, "HEAT OF FORMATION IS"), energy(rohf, "HEAT OF FORMATION IS"), 1e-5)

# 2. The peptide term of a twisted N-methylacetamide: CH3-C(=O)-N(H)-CH3 with the N-H out of plane.
nma = [("C1", 6, (-1.45, 0.95, 0.0)), ("C", 6, (0.0, 0.5, 0.0)), ("O", 8, (0.92, 1.32, 0.0)),
       ("N", 7, (0.25, -0.82, 0.05)), ("H", 1, (-0.45, -1.35, 0.55)), ("C2", 6, (1.6, -1.35, -0.3)),
       ("H1", 1, (-1.55, 2.04, 0.0)), ("H2", 1, (-1.95, 0.55, 0.89)), ("H3", 1, (-1.95, 0.55, -0.89)),
       ("H4", 1, (1.55, -2.44, -0.4)), ("H5", 1, (2.25, -1.1, 0.55)), ("H6", 1, (2.0, -0.95, -1.24))]
on, pon = run("pepon", deck("SCFTYP=RHF RUNTYP=GRADIENT", "", nma, " $VESKA PEPTID=.TRUE. $END\n"))
off, poff = run("pepoff", deck("SCFTYP=RHF RUNTYP=GRADIENT", "", nma, " $VESKA PEPTID=.FALSE. $END\n"))
lines = [l.strip() for l in on.splitlines() if "PEPTIDE LINKAGES" in l or l.strip().startswith("O=")]
want_lines = ["MOLECULAR MECHANICS CORRECTION APPLIED TO    2 PEPTIDE LINKAGES:", "O=   3 C=   2 N=   4 X=   6",
              "O=   3 C=   2 N=   4 H=   5"]
print("linkage lines:", lines)
if lines != want_lines:
    failures.append("the linkage listing")
if "PEPTIDE LINKAGES" in off:
    failures.append("PEPTID=.FALSE. still found linkages")
xyz = [a[2] for a in nma]


def dihedral(x, i, j, k, l):
    a = [x[i][m] - x[j][m] for m in range(3)]
    b = [x[k][m] - x[j][m] for m in range(3)]
    c = [x[j][m] - x[k][m] for m in range(3)]
    d = [x[l][m] - x[k][m] for m in range(3)]
    cr = lambda p, q: [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]]
    u, w = cr(a, b), cr(c, d)
    cs = sum(u[m] * w[m] for m in range(3)) / math.sqrt(sum(v * v for v in u) * sum(v * v for v in w))
    return math.acos(max(-1.0, min(1.0, cs)))


def term(x):
    return 7.1853 * sum(math.sin(dihedral(x, 2, 1, 3, t)) ** 2 for t in (5, 4))


check("PEPTID on minus off", energy(on, "FINAL RHF ENERGY IS") - energy(off, "FINAL RHF ENERGY IS"),
      term(xyz) * 0.001593554619745917, 1e-10)
gon, goff = gradient(pon, len(nma)), gradient(poff, len(nma))
h = 1e-5
for atom in (2, 3, 4, 5):
    for c in range(3):
        xp = [list(p) for p in xyz]
        xm = [list(p) for p in xyz]
        xp[atom][c] += h
        xm[atom][c] -= h
        fd = (term(xp) - term(xm)) / (2 * h) * 0.0008432969183598668
        check(f"peptide gradient, atom {atom + 1} coordinate {c + 1}", gon[atom][c] - goff[atom][c], fd, 1e-7)

# 3. Central differences of the energy against the gradient: PM3 formaldehyde, and bent molecules of
# the light-metal sets whose pairs (Mg-H, Mg-Cl; Li-O, Li-H; Ca-F, Ca-H) take their own core-core factors.
h2co = [("C", 6, (0.0, 0.0, 0.0)), ("O", 8, (1.21, 0.0, 0.0)), ("H1", 1, (-0.59, 0.94, 0.0)),
        ("H2", 1, (-0.59, -0.94, 0.0))]
hmgcl = [("MG", 12, (0.0, 0.0, 0.0)), ("H", 1, (1.72, 0.0, 0.0)), ("CL", 17, (-1.9, 1.1, 0.0))]
lioh = [("LI", 3, (0.0, 0.0, 0.0)), ("O", 8, (1.6, 0.0, 0.0)), ("H", 1, (2.1, 0.85, 0.0))]
hcaf = [("CA", 20, (0.0, 0.0, 0.0)), ("H", 1, (2.0, 0.0, 0.0)), ("F", 9, (-1.6, 1.2, 0.0))]
# The energies print ten decimals: a step of 1e-3 bohr keeps their rounding in the differences
# below 5e-8 hartree/bohr.
for method, name, mol, scf, step, moves in (("PM3", "formaldehyde", h2co, "", 1e-4, ((1, 0), (2, 1))),
                                            ("AM1", "HMgCl", hmgcl, "DIIS=.TRUE. ", 1e-3, ((1, 0), (2, 1))),
                                            ("MNDO", "LiOH", lioh, "DIIS=.TRUE. ", 1e-3, ((0, 0), (2, 1))),
                                            ("PM3", "HCaF", hcaf, "DIIS=.TRUE. ", 1e-3, ((1, 0), (2, 1)))):
    nat = len(mol)
    _, pg = run("grad", deck("SCFTYP=RHF RUNTYP=GRADIENT", scf, mol, method=method))
    g = gradient(pg, nat)
    # Every pair adds equal and opposite terms to its two atoms: the components sum to zero.
    for c in range(3):
        check(f"{method} {name} gradient, sum of the coordinate {c + 1} components", sum(g[a][c] for a in range(nat)),
              0.0, 1e-10)
    for atom, c in moves:
        e = []
        for sgn in (1, -1):
            moved = [list(a) for a in mol]
            x = list(moved[atom][2])
            x[c] += sgn * step * BOHR
            moved[atom] = (moved[atom][0], moved[atom][1], tuple(x))
            out, _ = run("energy", deck("SCFTYP=RHF", scf, moved, method=method))
            e.append(energy(out, "FINAL RHF ENERGY IS"))
        fd = (e[0] - e[1]) / (2 * step)
        check(f"{method} {name} gradient against central differences, atom {atom + 1} coordinate {c + 1}", g[atom][c],
              fd, 3e-5 * abs(fd) + 2e-7)

# 4. A capped bond (element 102, one orbital) with the Hueckel guess: its diagonal follows the orbitals
# of the minimal basis, so the SCF reaches the energy of the core-Hamiltonian guess.
cb = [("C", 6, (0.0, 0.0, 0.0)), ("CB", 102, (0.0, 0.0, 1.1)), ("H", 1, (1.03, 0.0, -0.36)),
      ("H", 1, (-0.515, 0.892, -0.36)), ("H", 1, (-0.515, -0.892, -0.36))]
e = {}
for guess in ("HUCKEL", "HCORE"):
    out, _ = run("cb", deck("SCFTYP=RHF", "", cb, f" $GUESS GUESS={guess} $END\n"))
    e[guess] = energy(out, "FINAL RHF ENERGY IS")
check("capped bond: Hueckel and core-Hamiltonian guesses", e["HUCKEL"], e["HCORE"], 1e-12 * abs(e["HCORE"]) + 1e-9)

# 5. SCF-MI of two PM3 waters, each a fragment. 20 bohr apart no resonance integral joins them, so
# the orbitals blocked by fragment lose nothing: the SCF-MI energy is the RHF energy. Hydrogen-bonded,
# the blocked orbitals can only lie above the RHF energy (by the charge transfer and the bond orders
# across the hydrogen bond that the blocks leave out: 7.7 kcal/mol here), and not far above it.
mi = " $SCFMI NFRAGS=2 NF(1)=4,4 MF(1)=6,6 DTOL=1.0E-10 $END\n"
for what, sep, lo, hi in (("20 bohr apart", 20.0 * BOHR, 0.0, 1e-9), ("hydrogen-bonded", 2.9, 1e-4, 0.03)):
    dimer = [("O", 8, (0.0, 0.0, 0.0)), ("H", 1, (0.9572, 0.0, 0.0)), ("H", 1, (-0.24, 0.927, 0.0)),
             ("O", 8, (sep, 0.0, 0.0)), ("H", 1, (sep + 0.24, 0.76, 0.55)), ("H", 1, (sep + 0.24, -0.76, 0.55))]
    rhf, _ = run("dimer", deck("SCFTYP=RHF", "", dimer))
    scfmi, _ = run("dimermi", deck("SCFTYP=RHF", "", dimer, mi))
    excess = energy(scfmi, "FINAL SCF-MI ENERGY=") - energy(rhf, "FINAL RHF ENERGY IS")
    check(f"water dimer {what}: SCF-MI energy above RHF", excess, 0.5 * (lo + hi) if lo else 0.0,
          0.5 * (hi - lo) if lo else hi)

# 6. The TDHF polarisability of a PM3 beryllium atom: the only transitions are 2s -> 2p, one per
# direction, so the response is the two-level RPA of the one-centre integrals, alpha(w) =
# 4 DD^2 (A - B) / ((A - B)(A + B) - w^2) with A + B = de + 3 hsp - gsp, A - B = de + hsp - gsp and
# de = (upp + 2 gsp - hsp) - (uss + gss), in hartree (korvid's 1/27.211652), from the PM3 row of
# the parameter table.
row = re.search(r"PM3_ROWS\[\] = \{.*?\{4, \{([^}]*)\}", open(os.path.join(ROOT, "semiempirical/data/params.cpp")).read(),
                re.S).group(1)
v = [float(x) for x in row.split(",")]
ev = 0.03674896327499705
uss, upp, dd, gss, gsp, hsp = v[0], v[1], v[11], v[16], v[17], v[20]
de = ((upp + 2 * gsp - hsp) - (uss + gss)) * ev
apb, amb = de + (3 * hsp - gsp) * ev, de + (hsp - gsp) * ev
be = deck("SCFTYP=RHF RUNTYP=TDHF", "", [("BE", 4, (0.0, 0.0, 0.0))],
          " $TDHF NFREQ=2 FREQ(1)=0.0,0.06 ATOL=1.0E-10 MAXITA=300 $END\n")
out, _ = run("be", be)
alphas = [float(x) for x in re.findall(r"ALPHA ZZ =\s+(-?\d+\.\d+)", out)]
for w, got in zip((0.0, 0.06), alphas):
    check(f"beryllium alpha zz at {w} a.u. against the two-level RPA", got, 4 * dd ** 2 * amb / (amb * apb - w * w),
          1e-4)
if len(alphas) != 2:
    failures.append("beryllium: two ALPHA ZZ lines")

# 7. First hyperpolarisabilities of a PM3 molecule without symmetry: the second-order TDHF equations
# (INIB=2) give the tensor that the first-order responses give through the 2n+1 rule, static and for
# second-harmonic generation at 0.05 a.u. (every component the second-order passes print, 2e-4 against the
# four printed decimals).
c1 = [("N", 7, (0.1, 0.2, -0.1)), ("O", 8, (2.6, 0.1, 0.3)), ("H", 1, (-0.6, 1.9, 0.4)), ("H", 1, (-0.4, -0.7, 1.6)),
      ("H", 1, (3.1, 1.8, -0.5))]
c1 = [(a, z, tuple(x * BOHR for x in p)) for a, z, p in c1]
out, _ = run("beta", deck("SCFTYP=RHF RUNTYP=TDHF", "", c1,
                          " $TDHF NFREQ=2 FREQ(1)=0.0,0.05 ATOL=1.0E-10 BTOL=1.0E-8 MAXITU=300 INIB=2\n"
                          "   GTHG=.F. GEFISH=.F. GIDRI=.F. GOKE=.F. BEOPE=.F. BOR=.F. $END\n"))
for what, iterative, table in (("static", "BETA (STATIC): B(0;0,0)", "BETA (STATIC)\n"),
                               ("SHG", "BETA (SECOND HARMONIC GENERATION): B(-2W;W,W)",
                                "BETA (SECOND HARMONIC GENERATION)\n")):
    it = dict(re.findall(r"BETA ([XYZ]{3}) =\s+(-?\d+\.\d+)", out.split(iterative)[1].split("VALUE")[0]))
    ni = dict(re.findall(r"  B([XYZ]{3})\s+(-?\d+\.\d+)", out.split(table)[1].split("VALUE")[0]))
    # The second-order passes print the 18 components of their six direction pairs.
    if len(it) != 18 or len(ni) != 27:
        failures.append(f"beta {what}: 18 and 27 components ({len(it)}, {len(ni)})")
        continue
    worst = max(it, key=lambda c: abs(float(it[c]) - float(ni[c])))
    check(f"beta {what}, second-order equations against the 2n+1 rule (largest, {worst})", float(it[worst]),
          float(ni[worst]), 2e-4)

# 8. A cluster of 36 PM3 waters on a 4 x 3 x 3 grid, 3.1 A apart, turned by fixed angles: the
# default diagonaliser of its Hueckel guess and SCF (LAPACK's, from 200 orbitals) against KDIAG=1.
cluster = []
for n in range(36):
    o = (3.1 * (n % 4), 3.1 * (n // 4 % 3), 3.1 * (n // 12))
    a, b = 0.7 * n + 0.3, 0.45 * n + 0.2
    u = (math.cos(a) * math.sin(b), math.sin(a) * math.sin(b), math.cos(b))
    w = (-math.sin(a), math.cos(a), 0.0)
    h1 = tuple(o[m] + 0.9572 * (math.cos(0.9119) * u[m] + math.sin(0.9119) * w[m]) for m in range(3))
    h2 = tuple(o[m] + 0.9572 * (math.cos(0.9119) * u[m] - math.sin(0.9119) * w[m]) for m in range(3))
    cluster += [("O", 8, o), ("H", 1, h1), ("H", 1, h2)]
runs = {}
for kdiag in (0, 1):
    out, pc = run(f"cluster{kdiag}", deck("SCFTYP=RHF RUNTYP=GRADIENT", "", cluster,
                                          f" $SYSTEM KDIAG={kdiag} $END\n"))
    runs[kdiag] = (out, gradient(pc, len(cluster)))
heats = [re.search(r"HEAT OF FORMATION IS\s+(\S+)", runs[k][0]).group(1) for k in (0, 1)]
if heats[0] != heats[1]:
    failures.append(f"water cluster: printed heats {heats[0]} and {heats[1]}")
print(f"{'ok  ' if heats[0] == heats[1] else 'FAIL'} water cluster: printed heats {heats[0]} and {heats[1]}")
check("water cluster: energies of the two diagonalisers", energy(runs[0][0], "FINAL RHF ENERGY IS"),
      energy(runs[1][0], "FINAL RHF ENERGY IS"), 1e-9)
diff = max(abs(x - y) for ra, rb in zip(runs[0][1], runs[1][1]) for x, y in zip(ra, rb))
check("water cluster: largest gradient difference of the two diagonalisers", diff, 0.0, 1e-8)

if failures:
    print("failed:", ", ".join(failures))
    sys.exit(1)
print("all identities hold")
