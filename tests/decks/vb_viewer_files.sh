#!/usr/bin/env bash
# vb_viewer_files.sh ROOT BUILD: runs the deck vb_h2_viewer_files (H2 STO-3G, CIONLY, every viewer
# keyword) from a directory of its own and checks the files it leaves there, beside the punch
# file: the PLOVAK, $VEC, MOLEKEL, XYZ and cube files in their layouts, the $VEC orbitals the pure
# 1s functions, the XYZ geometry the bohr input times 0.529177249, the cube values the 1s function
# of its atom at the grid points; then the $VEC file read back as the start of an RHF run, and the
# listing of the HYBRID start (vb_h2_631gss_hybrid) beside its punch file.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbviewer
job=vb_h2_viewer_files
cp "$root/tests/decks/$job.inp" .
"$root/korvid-run" "$job.inp" >"$job.out" 2>&1 || { echo "FAIL: the run ended with status $?"; tail -30 "$job.out"; exit 1; }
for f in "$job.mol" "$job.vec" "$job.mkl" "$job.xyz" "$job-001.cube" "$job-002.cube"; do
  [ -s "$f" ] || { echo "FAIL: $f not written beside $job.dat"; ls -la; exit 1; }
done
python3 - "$job" <<'PY' || exit 1
import math, sys
job = sys.argv[1]
bad = []
def check(ok, what):
    if not ok: bad.append(what)
mol = open(job + '.mol').read().split('\n')
check(mol[0] == 'NATOM=  2   NKINDS=  1', 'PLOVAK head: %r' % mol[0])
check(mol[1] == job.ljust(40), 'PLOVAK job line: %r' % mol[1])
check(mol[2] == ' H   5 0.2', 'PLOVAK element line: %r' % mol[2])
check(mol[3] == ' H   0.0000000   0.0000000  -0.3704241', 'PLOVAK atom: %r' % mol[3])
# 0.7 bohr x 0.529177249 = 0.37042407 angstrom.
xyz = open(job + '.xyz').read().split('\n')
check(xyz[0] == '   2' and xyz[1] == 'H2 AT 1.4 BOHR'.ljust(40), 'XYZ head: %r' % xyz[:2])
for k, z in ((2, -0.7), (3, 0.7)):
    f = xyz[k]
    check(f[:2] == ' H' and len(f) == 38, 'XYZ atom line: %r' % f)
    check(abs(float(f[26:38]) - z * 0.529177249) < 6e-8 and float(f[2:14]) == 0 and float(f[14:26]) == 0,
          'XYZ coordinates: %r' % f)
vec = open(job + '.vec').read().split('\n')
check(vec[0] == ' $VEC' and vec[3] == ' $END', '$VEC frame: %r' % vec)
rows = [[float(vec[k][5 + 15 * q:20 + 15 * q]) for q in range(2)] for k in (1, 2)]
check(vec[1][:5] == ' 1  1' and vec[2][:5] == ' 2  1', '$VEC card labels: %r' % vec[1:3])
check(abs(rows[0][0] - 1) < 1e-12 and abs(rows[0][1]) < 1e-12 and abs(rows[1][0]) < 1e-12 and abs(rows[1][1] - 1) < 1e-12,
      '$VEC orbitals not the pure 1s functions: %r' % rows)
mkl = open(job + '.mkl').read().split('\n')
want = ['$MKL', '$COORD', ' 1   0.0000000   0.0000000  -0.3704241', ' 1   0.0000000   0.0000000   0.3704241', '$END',
        '$CHAR_MULT', ' 0 1', '$END', '$BASIS', ' 1    S    1.0']
check(mkl[:10] == want, 'MOLEKEL head: %r' % mkl[:10])
check('$$' in mkl and mkl.count('$$') == 1, 'MOLEKEL atom separator')
i = mkl.index('$COEFF_ALPHA')
check(mkl[i + 1:i + 5] == [' 1   1  ', '  1.0  1.0', '   1.00000   0.00000', '   0.00000   1.00000'],
      'MOLEKEL coefficients: %r' % mkl[i + 1:i + 5])
i = mkl.index('$OCC_ALPHA')
check(mkl[i + 1] == '  2.0  2.0', 'MOLEKEL occupations: %r' % mkl[i + 1])
i = mkl.index('$CHARGES')
check(mkl[i + 1:i + 4] == ['0.0000', '0.0000', '$END'], 'MOLEKEL charges')
# Cube of orbital j: 5 points per axis over the box of the atoms +- 6 bohr; z fastest. STO-3G 1s of
# hydrogen (the coefficients as the MOLEKEL file prints them, over unnormalised primitives).
ex, co = [3.42525091, 0.62391373, 0.16885540], [0.15432897, 0.53532814, 0.44463454]
norm = [c * (2 * a / math.pi) ** 0.75 for a, c in zip(ex, co)]
for j, za in ((1, -0.7), (2, 0.7)):
    cube = open('%s-%03d.cube' % (job, j)).read().split('\n')
    check(cube[0] == ' ' + 'H2 pure 1s orbitals'.ljust(40) and cube[1] == ' SCF Molecular Orbitals', 'cube title')
    check(cube[2] == '  -2   -6.000000   -6.000000   -6.700000', 'cube origin: %r' % cube[2])
    check(cube[3:6] == ['   5    3.000000    0.000000    0.000000', '   5    0.000000    3.000000    0.000000',
                        '   5    0.000000    0.000000    3.350000'], 'cube axes: %r' % cube[3:6])
    check(cube[6] == '   1    1.000000    0.000000    0.000000   -0.700000', 'cube atom: %r' % cube[6])
    check(cube[8].split() == ['1', str(j)], 'cube orbital line: %r' % cube[8])
    vals = [float(x) for line in cube[9:] for x in line.split()]
    check(len(vals) == 125, 'cube value count %d' % len(vals))
    if len(vals) != 125: continue
    worst = 0.0
    for ix in range(5):
        for iy in range(5):
            for iz in range(5):
                x, y, z = -6 + 3 * ix, -6 + 3 * iy, -6.7 + 3.35 * iz
                r2 = x * x + y * y + (z - za) ** 2
                v = sum(n * math.exp(-a * r2) for a, n in zip(ex, norm))
                worst = max(worst, abs(vals[25 * ix + 5 * iy + iz] - v) / max(abs(v), 1e-30))
    # E13.5 keeps five digits: 5e-5 relative at most.
    check(worst < 5.1e-5, 'cube values of orbital %d off by %.1e (relative)' % (j, worst))
if bad:
    print('FAIL:', *bad, sep='\n  ')
    sys.exit(1)
PY
# The $VEC file as the start of an RHF run of the same molecule.
{
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
  printf ' $SCF CONV=1.0E-9 $END\n $GUESS GUESS=MOREAD NORB=2 $END\n'
  printf ' $DATA\nH2 AT 1.4 BOHR\nC1\nH 1.0 0.0 0.0 -0.7\nH 1.0 0.0 0.0 0.7\n $END\n'
  cat "$job.vec"
} >readback.inp
"$root/korvid-run" readback.inp >readback.out 2>&1 || { echo "FAIL: the read-back run ended with status $?"; tail -30 readback.out; exit 1; }
grep -q "INITIAL GUESS ORBITALS GENERATED BY MOREAD" readback.out || { echo "FAIL: the \$VEC orbitals were not read"; grep -i guess readback.out | head; exit 1; }
grep -Eq "FINAL RHF ENERGY IS +-1\.11671432" readback.out || { echo "FAIL: the read-back RHF energy"; grep "FINAL" readback.out; exit 1; }
# The HYBRID start's listing, beside the punch file too: both hydrogens one valence hybrid, the
# density trace the electron count.
hyb=vb_h2_631gss_hybrid
cp "$root/tests/decks/$hyb.inp" .
"$root/korvid-run" "$hyb.inp" >"$hyb.out" 2>&1 || { echo "FAIL: the hybrid run ended with status $?"; tail -30 "$hyb.out"; exit 1; }
[ -s "$hyb.loc" ] || { echo "FAIL: $hyb.loc not written beside $hyb.dat"; ls -la; exit 1; }
for want in "Trace of whole dm =  2.00000000" "On atom  1 there are 0 core and lp orbitals" \
            "On atom  2 there are 0 core and lp orbitals" "and 1 valence orbitals" "End of NA1 loop - all atoms done" \
            "Referred to raw AOs, BIGU becomes -"; do
  grep -qF -- "$want" "$hyb.loc" || { echo "FAIL: $hyb.loc lacks: $want"; exit 1; }
done
echo "viewer files, read-back and hybrid listing: ok"
