#!/usr/bin/env bash
# makefp_mofrz.sh ROOT BUILD: frozen orbitals ($MOFRZ) through the RHF SCF of water/6-31G (bohr).
#  - the converged orbitals read back with IFRZ=3,1 frozen: the RHF energy again (1e-8), the
#    frozen orbitals moved to the front in input order and punched unchanged, the printed block;
#  - the orbitals of geometry A read at a stretched geometry B with two orbitals frozen: an energy
#    above B's own RHF energy, the same with second-order SCF, with plain diagonalisation, with
#    direct SCF and difference Fock builds and on 2 processes (1e-8); that run's orbitals read
#    back: the same energy, and the frozen orbitals leave the SCF as they came in (to the punch's
#    8 digits);
#  - all five doubly occupied orbitals frozen (allowed): the energy of the read determinant, its
#    first iteration's;
#  - FRZ=.F. freezes nothing and prints nothing;
#  - the open-shell driver at geometry B: the closed shell run as UHF and as ROHF with the same two
#    orbitals frozen gives the RHF frozen energy; the cation doublet with orbitals 1-4 frozen (ROHF
#    and UHF) and with 2, 3 frozen (UHF with DIIS, second-order SCF, plain diagonalisation and on 2
#    processes) gives the psi4-integral references below (1e-8); ROHF with 2, 3 frozen: the same
#    energy with all three convergers and on 2 processes, not below the UHF one; the frozen orbitals
#    of every open-shell run (both UHF spins) are punched as the RHF frozen run keeps them;
#  - GVB at geometry B: the closed shell (NCO=5) gives the RHF frozen energy, the ROHF-like cation
#    (one open shell) the ROHF frozen energies (frozen 2, 3 with second-order and first-order
#    steps; frozen 1-4 the reference); one pair with 2, 3 frozen (second-order and first-order steps
#    agree) lies between the unfrozen pair's energy and the RHF frozen one; two pairs (first-order,
#    also on 2 processes) below the one pair and above the unfrozen two pairs; frozen orbitals
#    punched unchanged; more frozen orbitals than NCO stop with their message;
#  - the analytic gradients of the frozen RHF (also on 4 processes), UHF, ROHF and one-pair GVB
#    runs at geometry B
#    against central differences (step 1e-3 bohr) of the same runs' energies, 1e-6;
#  - the Hessians of the same four runs, made from gradients (chosen for frozen orbitals without a
#    $FORCE METHOD): three of their columns against central differences of the gradients of
#    separate runs at the displaced geometries (the same step), 1e-5; the displaced points of a
#    Hessian start from the orbitals of the reference point, so this checks that they keep the
#    frozen span and decouple it at their own geometry; the RHF one on 2 processes equals it (1e-8);
#  - an optimisation (three steps) from geometry B with 2, 3 frozen: its last point's energy equals
#    that of a separate run at that geometry (1e-8), the frozen span carried from step to step;
#  - with a Boys localisation after the run the frozen orbitals are kept out of it: frozen 1, 2
#    (the O 1s among them) with FCORE: one core counted, NOUTA=2; frozen 2, 3 with FCORE: no core
#    counted, NOUTA=3 (the unfrozen 1s, now third, stays out too); frozen 2, 3 with FCORE=.F.:
#    NOUTA=2; the localized orbitals 1..NOUTA are the run's own orbitals unchanged;
#  - each input error stops with its message; METHOD=ANALYTIC stops with the method guide, and with
#    TEST=.T. with its "not available" message.
# References: the RHF energies are korvid's own runs at the two geometries, made in the script.
# REF_* below: tests/decks/mofrz_psi4.py on this script's rhfa.dat (psi4 1.3.2 AO integrals with
# korvid's N-31G digits, an SCF in the complement of the frozen orbitals); psi4's RHF energy at
# geometry A with these digits is korvid's to 1e-10. Everything else is a relation between runs.
REF_NEUTRAL_2_3=-75.9599986018
REF_CATION_1_4=-75.5090970841
REF_CATION_UHF_2_3=-75.5424640309
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch mofrz
fail=0

geoA='O1 8.0 0.0 0.0 -0.1294278
H2 1.0 0.0 1.4941867 1.0270524
H3 1.0 0.0 -1.4941867 1.0270524'
geoB='O1 8.0 0.0 0.0 -0.1294278
H2 1.0 0.0 1.6941867 1.1270524
H3 1.0 0.0 -1.4941867 1.0270524'
plain() {  # plain NAME GEOMETRY
  cat >"$1.inp" <<END
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1E-10 NPUNCH=2 \$END
 \$DATA
WATER
C1
$2
 \$END
END
}
# frozen NAME MOFRZ GEOMETRY VECFILE [SCF]: a MOREAD run of the orbitals punched in VECFILE.
frozen() {
  cat >"$1.inp" <<END
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1E-10 NPUNCH=2 ${5:-} \$END
 \$GUESS GUESS=MOREAD NORB=13 \$END
 \$MOFRZ $2 \$END
 \$DATA
WATER
C1
$3
 \$END
$(sed -n '/^ \$VEC/,/^ \$END/p' "$4")
END
}
# open NAME SCFTYP CHARGE MULT MOFRZ [SCF]: a MOREAD run at geometry B of rhfa's orbitals in the
# open-shell driver; UHF reads the same set for both spins.
open_shell() {
  frozen "$1" "$5" "$geoB" rhfa.dat "${6:-}"
  sed -i "s/SCFTYP=RHF/SCFTYP=$2 ICHARG=$3 MULT=$4/" "$1.inp"
  if [ "$2" = UHF ]; then
    python3 - "$1.inp" <<'PY'
import sys
t = open(sys.argv[1]).read()
a = t.index(' $VEC'); b = t.index(' $END', a)
lines = t[a:b].splitlines(True)
open(sys.argv[1], 'w').write(t[:a] + lines[0] + ''.join(lines[1:]) * 2 + t[b:])
PY
  fi
}
run() {
  case $1 in
    *_np4) deck_run "$1" 4 "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    *_np2) deck_run "$1" 2 "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    err_* | hess_* | gvb_many) "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status" ;;
    *) deck_run "$1" 1 "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
  esac
}

plain rhfa "$geoA"
plain rhfb "$geoB"
runs rhfa rhfb
[ $fail = 0 ] || exit 1

frozen conv "FRZ=.T. IFRZ(1)=3,1" "$geoA" rhfa.dat
frozen off "FRZ=.F. IFRZ(1)=3,1" "$geoA" rhfa.dat
frozen strsoscf "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat
frozen strdiag "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat "DIIS=.F. SOSCF=.F."
frozen str_np2 "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat
frozen strdirect "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat "DIRSCF=.T. FDIFF=.T."
frozen all "FRZ=.T. IFRZ(1)=1,2,3,4,5" "$geoB" rhfa.dat
frozen err_gap "FRZ=.T. IFRZ(1)=5 IFRZ(3)=7" "$geoA" rhfa.dat
frozen err_none "FRZ=.T. IFRZ(1)=0,-3" "$geoA" rhfa.dat
frozen err_repeat "FRZ=.T. IFRZ(1)=2,4,2" "$geoA" rhfa.dat
frozen err_large "FRZ=.T. IFRZ(1)=1,14" "$geoA" rhfa.dat
frozen err_many "FRZ=.T. IFRZ(1)=1,2,3,4,5,6" "$geoA" rhfa.dat
frozen err_group "FRZ=.T. IFRZ(1)=1 NOSUCH=2" "$geoA" rhfa.dat
frozen err_guess "FRZ=.T. IFRZ(1)=1" "$geoA" rhfa.dat
sed -i 's/GUESS=MOREAD NORB=13/GUESS=HUCKEL/' err_guess.inp
open_shell uhf0 UHF 0 1 "FRZ=.T. IFRZ(1)=2,3"
open_shell rohf0 ROHF 0 1 "FRZ=.T. IFRZ(1)=2,3"
open_shell rohf14 ROHF 1 2 "FRZ=.T. IFRZ(1)=1,2,3,4"
open_shell uhf14 UHF 1 2 "FRZ=.T. IFRZ(1)=1,2,3,4"
open_shell uhf23 UHF 1 2 "FRZ=.T. IFRZ(1)=2,3"
open_shell uhf23so UHF 1 2 "FRZ=.T. IFRZ(1)=2,3" "DIIS=.F. SOSCF=.T."
open_shell uhf23diag UHF 1 2 "FRZ=.T. IFRZ(1)=2,3" "DIIS=.F. SOSCF=.F."
open_shell uhf23_np2 UHF 1 2 "FRZ=.T. IFRZ(1)=2,3"
open_shell rohf23 ROHF 1 2 "FRZ=.T. IFRZ(1)=2,3"
open_shell rohf23so ROHF 1 2 "FRZ=.T. IFRZ(1)=2,3" "DIIS=.F. SOSCF=.T."
open_shell rohf23diag ROHF 1 2 "FRZ=.T. IFRZ(1)=2,3" "DIIS=.F. SOSCF=.F."
open_shell rohf23_np2 ROHF 1 2 "FRZ=.T. IFRZ(1)=2,3"
# An optimisation: its last point is checked by a separate run at that geometry.
frozen opt "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat "CONV=1E-11"
sed -i 's/RUNTYP=ENERGY/RUNTYP=OPTIMIZE/; s/^ \$DATA/ $STATPT NSTEP=3 $END\n $DATA/' opt.inp
# Localisations after frozen-orbital runs.
frozen loc12 "FRZ=.T. IFRZ(1)=1,2" "$geoB" rhfa.dat
frozen loc23 "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat
frozen loc23nf "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat
sed -i 's/UNITS=BOHR/UNITS=BOHR LOCAL=BOYS/' loc12.inp loc23.inp loc23nf.inp
sed -i 's/^ \$DATA/ $LOCAL FCORE=.F. $END\n $DATA/' loc23nf.inp
# gvb NAME NCO-AND-SHELLS MOFRZ CHARGE MULT [SCF]: GVB at geometry B from rhfa's orbitals.
gvb() {
  frozen "$1" "$3" "$geoB" rhfa.dat "$2 ${6:-}"
  sed -i "s/SCFTYP=RHF/SCFTYP=GVB ICHARG=$4 MULT=$5 MAXIT=200/" "$1.inp"
}
gvb gvb_closed "NCO=5" "FRZ=.T. IFRZ(1)=2,3" 0 1
gvb gvb_open "NCO=4 NSETO=1 NO(1)=1" "FRZ=.T. IFRZ(1)=2,3" 1 2 "SOSCF=.T."
gvb gvb_open1st "NCO=4 NSETO=1 NO(1)=1" "FRZ=.T. IFRZ(1)=2,3" 1 2 "SOSCF=.F. DIIS=.T."
gvb gvb_open14 "NCO=4 NSETO=1 NO(1)=1" "FRZ=.T. IFRZ(1)=1,2,3,4" 1 2
gvb gvb_pair "NCO=4 NPAIR=1" "FRZ=.T. IFRZ(1)=2,3" 0 1 "SOSCF=.T."
gvb gvb_pair1st "NCO=4 NPAIR=1" "FRZ=.T. IFRZ(1)=2,3" 0 1 "SOSCF=.F."
gvb gvb_pairfree "NCO=4 NPAIR=1" "FRZ=.F." 0 1
# Two pairs: orbitals 4 and 6 make the first pair, 5 and 7 the second.
gvb gvb_two "NCO=3 NPAIR=2" "FRZ=.T. IFRZ(1)=2,3" 0 1 "SOSCF=.F. DIIS=.F."
gvb gvb_twofree "NCO=3 NPAIR=2" "FRZ=.F." 0 1 "SOSCF=.F. DIIS=.F."
sed -i 's/NORB=13/NORB=13 NORDER=1 IORDER(5)=6,5/' gvb_two.inp gvb_twofree.inp
cp gvb_two.inp gvb_two_np2.inp
gvb gvb_many "NCO=3 NPAIR=2" "FRZ=.T. IFRZ(1)=1,2,3,4" 0 1
# Gradients at B and the energies of the displaced geometries: fd_KIND_ATOM_AXIS_{p,m}.
frozen grhf "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat "CONV=1E-11"
cp grhf.inp grhf_np4.inp
open_shell guhf UHF 1 2 "FRZ=.T. IFRZ(1)=2,3" "CONV=1E-11"
open_shell grohf ROHF 1 2 "FRZ=.T. IFRZ(1)=2,3" "CONV=1E-11"
gvb ggvb "NCO=4 NPAIR=1" "FRZ=.T. IFRZ(1)=2,3" 0 1 "SOSCF=.F. CONV=1E-11"
fdruns=""
for kind in rhf uhf rohf gvb; do
  for disp in 1_3 2_2 3_3; do
    for sign in p m; do
      name=fd_${kind}_${disp}_$sign
      python3 - "g$kind.inp" "$name.inp" "${disp%_*}" "${disp#*_}" "$sign" <<'PY'
import sys
src, dst, atom, axis, sign = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
lines = open(src).read().split('\n')
start = lines.index('C1') + 1
f = lines[start + atom - 1].split()
f[1 + axis] = '%.7f' % (float(f[1 + axis]) + (1e-3 if sign == 'p' else -1e-3))
lines[start + atom - 1] = ' '.join(f)
open(dst, 'w').write('\n'.join(lines))
PY
      fdruns="$fdruns $name"
    done
  done
  # The Hessian with the same step as the displaced runs (NVIB=2: central differences).
  sed 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/; s/^ \$DATA/ $FORCE NVIB=2 VIBSIZ=0.001 $END\n $DATA/' g$kind.inp >h$kind.inp
done
cp hrhf.inp hrhf_np2.inp
sed 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/; s/^ \$DATA/ $FORCE METHOD=ANALYTIC $END\n $DATA/' grhf.inp >hess_ana.inp
sed 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/; s/^ \$DATA/ $FORCE METHOD=ANALYTIC TEST=.T. $END\n $DATA/' grhf.inp >hess_test.inp
for g in grhf grhf_np4 guhf grohf ggvb $fdruns; do sed -i 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' $g.inp; done
runs conv off strsoscf strdiag str_np2 strdirect all err_gap err_none err_repeat err_large err_many err_group err_guess hess_ana hess_test \
  grhf grhf_np4 guhf grohf ggvb hrhf hrhf_np2 huhf hrohf hgvb $fdruns \
  gvb_closed gvb_open gvb_open1st gvb_open14 gvb_pair gvb_pair1st gvb_pairfree gvb_two gvb_twofree gvb_two_np2 gvb_many \
  opt loc12 loc23 loc23nf uhf0 rohf0 rohf14 uhf14 uhf23 uhf23so uhf23diag uhf23_np2 rohf23 rohf23so rohf23diag rohf23_np2
[ $fail = 0 ] || exit 1
frozen reread "FRZ=.T. IFRZ(1)=1,2" "$geoB" strsoscf.dat
frozen optlast "FRZ=.T. IFRZ(1)=2,3" "$geoB" rhfa.dat "CONV=1E-11"
python3 - <<'PY'
# The geometry of the optimisation's last point (angstrom, ten decimals) into optlast.inp.
out = open('opt.out').read()
i = out.rfind('BEGINNING GEOMETRY SEARCH POINT NSERCH=   3')
atoms = out[i:].split('COORDINATES OF ALL ATOMS ARE (ANGS)')[1].splitlines()[3:6] if i >= 0 else []
inp = open('optlast.inp').read().replace('UNITS=BOHR', 'UNITS=ANGS')
a = inp.index('C1\n') + 3
open('optlast.inp', 'w').write(inp[:a] + '\n'.join(atoms) + '\n' + inp[inp.index(' $END', a):])
PY
runs reread optlast
[ $fail = 0 ] || exit 1

REF_NEUTRAL_2_3=$REF_NEUTRAL_2_3 REF_CATION_1_4=$REF_CATION_1_4 REF_CATION_UHF_2_3=$REF_CATION_UHF_2_3 \
python3 - <<'PY' || fail=1
import os, re
bad = []
def energy(name):
    m = re.findall(r'FINAL (?:RHF|UHF|ROHF|GVB) ENERGY IS\s+(-?\d+\.\d+)', open(name + '.out').read())
    return float(m[-1]) if m else None
def vec_sets(name):
    """The punched orbital sets (alpha, then beta for UHF): each a list of coefficient lists."""
    text = open(name + '.dat').read()
    text = text[text.rindex(' $VEC'):]
    sets, orbs, last = [], {}, 0
    for line in text.splitlines()[1:]:
        if line.startswith(' $END'):
            break
        k = int(line[:2])
        if k < last:
            sets.append([orbs[j] for j in sorted(orbs)])
            orbs = {}
        last = k
        orbs.setdefault(k, []).extend(float(line[5 + 15 * i:20 + 15 * i]) for i in range((len(line) - 5) // 15))
    sets.append([orbs[j] for j in sorted(orbs)])
    return sets
def vecs(name):
    return vec_sets(name)[0]
def near(what, got, want, tol):
    if got is None or want is None or abs(got - want) > tol:
        bad.append('%s: %s, expected %s (tolerance %g)' % (what, got, want, tol))
def same_orbital(what, a, b, tol=2e-8):
    if len(a) != len(b) or max(abs(x - y) for x, y in zip(a, b)) > tol:
        bad.append('%s: the orbitals differ' % what)

ea, eb = energy('rhfa'), energy('rhfb')
near('converged orbitals frozen', energy('conv'), ea, 1e-8)
near('FRZ=.F.', energy('off'), ea, 1e-8)
va, vc = vecs('rhfa'), vecs('conv')
same_orbital('conv orbital 1 (read orbital 3)', vc[0], va[2])
same_orbital('conv orbital 2 (read orbital 1)', vc[1], va[0])
out = open('conv.out').read()
block = ('\n **** MO FREEZING IN EFFECT ****\n    2 ORBITAL(S) FROZEN\n THEIR NUMBERS IN THE ORIGINAL MO SET ARE:\n'
         '    3   1\n THE FROZEN MO-S WILL BE KEPT *FIRST* IN THE MO MATRIX\n IN THE SUBSEQUENT CALCULATIONS\n')
if block not in out:
    bad.append('conv: the frozen-orbital block is not printed as expected')
if 'MO FREEZING' in open('off.out').read():
    bad.append('off: FRZ=.F. printed the frozen-orbital block')

es = energy('strsoscf')
if es is None or eb is None or not es > eb + 1e-3:
    bad.append('stretched: frozen energy %s is not above the RHF energy %s' % (es, eb))
near('stretched, plain diagonalisation', energy('strdiag'), es, 1e-8)
near('stretched, 2 processes', energy('str_np2'), es, 1e-8)
near('stretched, direct SCF with difference builds', energy('strdirect'), es, 1e-8)
near('stretched, read back', energy('reread'), es, 1e-8)
vs, vr = vecs('strsoscf'), vecs('reread')
same_orbital('read back: frozen orbital 1', vr[0], vs[0])
same_orbital('read back: frozen orbital 2', vr[1], vs[1])
same_orbital('plain diagonalisation: frozen orbital 1', vecs('strdiag')[0], vs[0])

m = re.search(r'^\s+1\s+0\s+0\s+(-?\d+\.\d+)', open('all.out').read(), re.M)
near('all frozen: final against first iteration', energy('all'), float(m.group(1)) if m else None, 1e-8)
if energy('all') is not None and es is not None and not energy('all') > es:
    bad.append('all frozen: energy below the two-frozen one')

# The open-shell driver.
near('closed shell as UHF', energy('uhf0'), es, 1e-8)
near('closed shell as ROHF', energy('rohf0'), es, 1e-8)
near('closed shell as UHF, reference', energy('uhf0'), float(os.environ['REF_NEUTRAL_2_3']), 1e-8)
for name in ('rohf14', 'uhf14'):
    near(name + ', reference', energy(name), float(os.environ['REF_CATION_1_4']), 1e-8)
for name in ('uhf23', 'uhf23so', 'uhf23diag', 'uhf23_np2'):
    near(name + ', reference', energy(name), float(os.environ['REF_CATION_UHF_2_3']), 1e-8)
er = energy('rohf23')
for name in ('rohf23so', 'rohf23diag', 'rohf23_np2'):
    near(name + ' against rohf23', energy(name), er, 1e-8)
if er is None or energy('uhf23') is None or not er > energy('uhf23') + 1e-5:
    bad.append('rohf23: energy %s is not above the UHF one %s' % (er, energy('uhf23')))
for name in ('uhf0', 'rohf0', 'uhf23', 'uhf23so', 'uhf23diag', 'rohf23', 'rohf23so', 'rohf23diag'):
    sets = vec_sets(name)
    if len(sets) != (2 if name.startswith('uhf') else 1):
        bad.append('%s: %d orbital sets punched' % (name, len(sets)))
    for k, v in enumerate(sets):
        for j in (0, 1):
            same_orbital('%s set %d: frozen orbital %d' % (name, k + 1, j + 1), v[j], vs[j])

# GVB.
near('GVB closed shell', energy('gvb_closed'), es, 1e-8)
for name in ('gvb_open', 'gvb_open1st'):
    near(name + ' against ROHF', energy(name), er, 1e-8)
near('gvb_open14, reference', energy('gvb_open14'), float(os.environ['REF_CATION_1_4']), 1e-8)
ep, ef = energy('gvb_pair'), energy('gvb_pairfree')
near('gvb_pair1st against gvb_pair', energy('gvb_pair1st'), ep, 1e-8)
if None in (ep, ef, es) or not ef + 1e-4 < ep < es - 1e-4:
    bad.append('gvb_pair: %s not between the unfrozen pair %s and the RHF frozen %s' % (ep, ef, es))
e2, e2f = energy('gvb_two'), energy('gvb_twofree')
near('gvb_two on 2 processes', energy('gvb_two_np2'), e2, 1e-8)
if None in (e2, e2f, ep) or not e2f + 1e-4 < e2 < ep - 1e-4:
    bad.append('gvb_two: %s not between the unfrozen two pairs %s and the frozen pair %s' % (e2, e2f, ep))
for name in ('gvb_closed', 'gvb_open', 'gvb_open1st', 'gvb_pair', 'gvb_pair1st', 'gvb_two', 'gvb_two_np2'):
    v = vecs(name)
    for j in (0, 1):
        same_orbital('%s: frozen orbital %d' % (name, j + 1), v[j], vs[j])

# Analytic gradients against central differences of the energies.
def gradient(name):
    out = open(name + '.out').read()
    i = out.rfind('GRADIENT OF THE ENERGY')
    rows = re.findall(r'^\s+\d+\s+\S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', out[i:], re.M)[:3]
    return [[float(x) for x in r] for r in rows] if i >= 0 and len(rows) == 3 else None
g1, g4 = gradient('grhf'), gradient('grhf_np4')
if g1 is None or g4 is None:
    bad.append('grhf: no gradient printed')
else:
    for a in range(3):
        for x in range(3):
            near('gradient on 4 processes, atom %d axis %d' % (a + 1, x + 1), g4[a][x], g1[a][x], 1e-8)
for kind in ('rhf', 'uhf', 'rohf', 'gvb'):
    g = gradient('g' + kind)
    if g is None:
        bad.append('g%s: no gradient printed' % kind)
        continue
    for atom, axis in ((1, 3), (2, 2), (3, 3)):
        ep, em = energy('fd_%s_%d_%d_p' % (kind, atom, axis)), energy('fd_%s_%d_%d_m' % (kind, atom, axis))
        fd = (ep - em) / 2e-3 if ep is not None and em is not None else None
        near('%s gradient, atom %d axis %d, against central differences' % (kind, atom, axis), g[atom - 1][axis - 1],
             fd, 1e-6)

m = re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', open('opt.out').read())
near('optimisation: the last point against a separate run there', float(m[3]) if len(m) == 4 else None,
     energy('optlast'), 1e-8)

# The localisation keeps the frozen orbitals (and, with FCORE, the cores not frozen) out.
def punched(name):
    # The run's orbitals and the localized ones, from the punch.
    text = open(name + '.dat').read()
    i = text.find('BOYS LOCALIZED ORBITALS')
    if i < 0:
        return None, None
    def one(t):
        orbs = {}
        for line in t[t.index(' $VEC'):].splitlines()[1:]:
            if line.startswith(' $END'):
                break
            orbs.setdefault(int(line[:2]), []).extend(float(line[5 + 15 * k:20 + 15 * k])
                                                      for k in range((len(line) - 5) // 15))
        return [orbs[j] for j in sorted(orbs)]
    return one(text[:i]), one(text[i:])
for name, cores, nouta in (('loc12', 1, 2), ('loc23', 0, 3), ('loc23nf', 0, 2)):
    out = open(name + '.out').read()
    for text in ('KORVID COUNTED %3d CORES AMONG YOUR FROZEN MOS.' % cores,
                 'FCORE=.F. NOUTA=%3d MOOUTA =%s\n' % (nouta, ''.join('%4d' % k for k in range(1, nouta + 1))),
                 'THIS LOCALIZATION HAS   5 ORBITALS, OF WHICH %3d ARE FROZEN.' % nouta):
        if text not in out:
            bad.append('%s: no line [%s]' % (name, text.strip()))
    can, lmo = punched(name)
    if can is None:
        bad.append('%s: no localized orbitals punched' % name)
        continue
    for j in range(nouta):
        same_orbital('%s: orbital %d kept out of the localisation' % (name, j + 1), lmo[j], can[j], 1e-12)
    if max(abs(a - b) for a, b in zip(lmo[nouta], can[nouta])) < 1e-3:
        bad.append('%s: orbital %d was not localized' % (name, nouta + 1))

# Hessians from gradients against central differences of the displaced runs' gradients.
def hessian(name):
    try:
        text = open(name + '.dat').read()
        text = text[text.rindex(' $HESS'):]
    except (OSError, ValueError):
        return None
    rows = {}
    for line in text.splitlines()[2:]:
        if line.startswith(' $END'):
            break
        rows.setdefault(int(line[:2]), []).extend(float(line[5 + 15 * i:20 + 15 * i])
                                                   for i in range((len(line) - 5) // 15))
    h = [rows[k] for k in sorted(rows)]
    return h if len(h) == 9 and all(len(r) == 9 for r in h) else None
for kind in ('rhf', 'uhf', 'rohf', 'gvb'):
    h = hessian('h' + kind)
    if h is None:
        bad.append('h%s: no 9 by 9 Hessian punched' % kind)
        continue
    if 'METHOD=SEMINUM' not in open('h%s.out' % kind).read():
        bad.append('h%s: the Hessian is not made from gradients' % kind)
    for atom, axis in ((1, 3), (2, 2), (3, 3)):
        gp, gm = gradient('fd_%s_%d_%d_p' % (kind, atom, axis)), gradient('fd_%s_%d_%d_m' % (kind, atom, axis))
        if gp is None or gm is None:
            bad.append('fd_%s_%d_%d: no gradient printed' % (kind, atom, axis))
            continue
        c = 3 * (atom - 1) + axis - 1
        for r in range(9):
            fd = (gp[r // 3][r % 3] - gm[r // 3][r % 3]) / 2e-3
            near('%s Hessian, row %d column %d, against central differences' % (kind, r + 1, c + 1), h[r][c], fd, 1e-5)

h1, h2 = hessian('hrhf'), hessian('hrhf_np2')
if h1 is None or h2 is None:
    bad.append('hrhf_np2: no 9 by 9 Hessian punched')
else:
    for r in range(9):
        for c in range(9):
            near('rhf Hessian on 2 processes, row %d column %d' % (r + 1, c + 1), h2[r][c], h1[r][c], 1e-8)

for name, text in [('err_gap', 'ERROR: CHECK IFRZ ELEMENT NUMBER    2 IN INPUT'),
                   ('err_none', 'FRZ=.T. IN $MOFRZ, BUT NO MO-S ARE FROZEN'),
                   ('err_repeat', 'ERROR: YOU HAVE REPETITIVE ELEMENTS IN IFRZ ARRAY'),
                   ('err_large', 'THE LARGEST ELEMENT IN IFRZ IS GREATER THAN THE NUMBER OF BASIS FUNCTIONS'),
                   ('err_many', 'SORRY, YOU SPECIFIED MORE FROZEN ORBITALSTHAN THERE ARE CLOSED SHELL ORBITALS IN THE'
                                ' SYSTEM.\n ONLY THE CLOSED SHELLS CAN BE FROZEN AT THE MOMENT.'),
                   ('err_group', 'ERROR IN $MOFRZ INPUT - STOP'),
                   ('err_guess', 'MFRZ REQUIRES GUESS=MOREAD'),
                   ('gvb_many', 'SORRY, ONLY CORE ORBITALS (NCO) CAN BE FROZEN IN A GVB RUN:   4 FROZEN,   3 CORE'),
                   ('hess_ana', 'YOUR INPUT MISTAKENLY REQUESTED METHOD=ANALYTIC'),
                   ('hess_test', 'THE HESSIAN OF AN SCF WITH FROZEN ORBITALS ($MOFRZ) IS MADE FROM ITS GRADIENTS ONLY'
                                 ' (METHOD=SEMINUM):\n THE ANALYTIC RESPONSE WOULD RELAX THE FROZEN ORBITALS.')]:
    out = open(name + '.out').read()
    status = open(name + '.status').read().strip()
    if status == '0':
        bad.append('%s ended with status 0' % name)
    if text not in out:
        bad.append('%s: no message [%s]' % (name, text))
    if re.search(r'FINAL \w+ ENERGY IS', out):
        bad.append('%s computed an energy' % name)
for b in bad:
    print('FAIL:', b)
raise SystemExit(1 if bad else 0)
PY
[ $fail = 0 ] || exit 1
