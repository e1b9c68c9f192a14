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
#  - each input error stops with its message; an ROHF run and a gradient run (whose energy-weighted
#    density would ignore the frozen orbitals) stop with their "not available" messages.
# References: the RHF energies are korvid's own runs at the two geometries, made in the script;
# everything else is a relation between runs.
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
run() {
  case $1 in
    *_np2) deck_run "$1" 2 "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    err_* | rohf | grad) "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status" ;;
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
frozen rohf "FRZ=.T. IFRZ(1)=1" "$geoA" rhfa.dat
sed -i 's/SCFTYP=RHF/SCFTYP=ROHF/' rohf.inp
frozen grad "FRZ=.T. IFRZ(1)=1" "$geoA" rhfa.dat
sed -i 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' grad.inp
runs conv off strsoscf strdiag str_np2 strdirect all err_gap err_none err_repeat err_large err_many err_group err_guess rohf grad
[ $fail = 0 ] || exit 1
frozen reread "FRZ=.T. IFRZ(1)=1,2" "$geoB" strsoscf.dat
runs reread
[ $fail = 0 ] || exit 1

python3 - <<'PY' || fail=1
import re
bad = []
def energy(name):
    m = re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', open(name + '.out').read())
    return float(m[-1]) if m else None
def vecs(name):
    """The punched orbitals: one list of coefficients per orbital."""
    text = open(name + '.dat').read()
    text = text[text.rindex(' $VEC'):]
    orbs = {}
    for line in text.splitlines()[1:]:
        if line.startswith(' $END'):
            break
        k = int(line[:2])
        orbs.setdefault(k, []).extend(float(line[5 + 15 * i:20 + 15 * i]) for i in range((len(line) - 5) // 15))
    return [orbs[k] for k in sorted(orbs)]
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

for name, text in [('err_gap', 'ERROR: CHECK IFRZ ELEMENT NUMBER    2 IN INPUT'),
                   ('err_none', 'FRZ=.T. IN $MOFRZ, BUT NO MO-S ARE FROZEN'),
                   ('err_repeat', 'ERROR: YOU HAVE REPETITIVE ELEMENTS IN IFRZ ARRAY'),
                   ('err_large', 'THE LARGEST ELEMENT IN IFRZ IS GREATER THAN THE NUMBER OF BASIS FUNCTIONS'),
                   ('err_many', 'SORRY, YOU SPECIFIED MORE FROZEN ORBITALSTHAN THERE ARE CLOSED SHELL ORBITALS IN THE'
                                ' SYSTEM.\n ONLY THE CLOSED SHELLS CAN BE FROZEN AT THE MOMENT.'),
                   ('err_group', 'ERROR IN $MOFRZ INPUT - STOP'),
                   ('err_guess', 'MFRZ REQUIRES GUESS=MOREAD'),
                   ('rohf', 'FROZEN-ORBITAL TERMS IN THE UHF/ROHF DRIVER IS NOT AVAILABLE YET'),
                   ('grad', 'THE GRADIENT OF AN SCF WITH FROZEN ORBITALS ($MOFRZ) IS NOT AVAILABLE YET')]:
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
