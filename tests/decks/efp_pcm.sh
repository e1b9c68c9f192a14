#!/usr/bin/env bash
# efp_pcm.sh ROOT BUILD: effective fragments alone in a polarisable continuum:
#  - one unit charge at the centre of a 2 A sphere (60 tesserae), C-PCM and IEF-PCM water:
#    GELEC is the Born energy -1/2 (1 - 1/eps) q^2/R within the tessellation error (5e-4
#    relative), the surface charge -(1 - 1/eps) q (1e-3), one pass (no polarisable points);
#  - two H2ORHF waters: with EPS=1.0 the continuum terms vanish and FINAL EFPPCM ENERGY equals
#    FINAL EFP ENERGY of the run without $PCM (1e-9); in water the passes end on the stated
#    tolerance, the final energy is the sum of its printed terms (1e-9), 4 processes give the
#    energy of 1 (1e-9);
#  - a tolerance the charges cannot reach: the 40th pass stops the run with its message.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efppcm
fail=0

ion() {  # ion NAME IEF
  cat >"$1.inp" <<END
 \$CONTRL RUNTYP=ENERGY COORD=FRAGONLY \$END
 \$PCM SOLVNT=WATER IEF=$2 NESFP=1 \$END
 \$PCMCAV XE(1)=0.0 YE(1)=0.0 ZE(1)=0.0 RIN(1)=2.0 ALPHA(1)=1.0 \$END
 \$EFRAG
COORD=CART
FRAGNAME=ION
 A1 0.0 0.0 0.0
 A2 1.0 0.0 0.0
 A3 0.0 1.0 0.0
 \$END
 \$ION
ONE CHARGE
COORDINATES
 A1 0.0 0.0 0.0 1.0 1.0
 A2 1.0 0.0 0.0 0.0 0.0
 A3 0.0 1.0 0.0 0.0 0.0
STOP
MONOPOLES
 A1 0.0 1.0
STOP
 \$END
END
}
pair() {  # pair NAME PCM-LINES
  cat >"$1.inp" <<END
 \$CONTRL RUNTYP=ENERGY COORD=FRAGONLY \$END
$2
 \$EFRAG
COORD=CART
FRAGNAME=H2ORHF
 O1 0.0 0.0 0.0
 H2 0.0 0.7572 0.5865
 H3 0.0 -0.7572 0.5865
FRAGNAME=H2ORHF
 O1 2.9 0.0 0.0
 H2 3.4 0.7572 0.5865
 H3 3.4 -0.7572 0.5865
 \$END
END
}
ion ion_cpcm -10
ion ion_ief -3
water=' $PCM SOLVNT=WATER IEF=-3 $END
 $PCMCAV RADII=VDWEFP $END'
pair pair_gas ''
pair pair_eps1 ' $PCM SOLVNT=WATER IEF=-3 EPS=1.0 $END
 $PCMCAV RADII=VDWEFP $END'
pair pair_water "$water"
pair pair_water_np4 "$water"
pair pair_cap "$water
 \$PCMITR THRES=1.0E-30 MXITR1=5 MXITR2=5 \$END"

run() {
  local np=1
  case $1 in
    *_np4) np=4 ;;
    pair_cap) "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status"; return 0 ;;
  esac
  deck_run "$1" "$np" "ERROR\|NaN" "ERROR|NOT AVAILABLE|STOP" "did not end normally"
}
runs ion_cpcm ion_ief pair_gas pair_eps1 pair_water pair_water_np4 pair_cap

python3 - <<'PY' || fail=1
import re, sys
bad = []
def val(name, label):
    for l in open(name + '.out'):
        if label in l:
            return float(l.split('=')[-1])
    bad.append('%s: no line [%s]' % (name, label))
    return float('nan')
def passes(name):
    m = re.search(r'CONVERGED IN\s+(\d+) PASSES', open(name + '.out').read())
    return int(m.group(1)) if m else -1
def near(what, a, b, tol):
    if not abs(a - b) <= tol:
        bad.append('%s: %.10f against %.10f (tolerance %g)' % (what, a, b, tol))
eps, r = 78.39, 2.0 * 1.8897259877218677
born = -0.5 * (1 - 1 / eps) / r
for n in ('ion_cpcm', 'ion_ief'):
    near(n + ' GELEC (Born)', val(n, 'GELEC  ='), born, 5e-4 * abs(born))
    near(n + ' PCM ASC', val(n, 'PCM ASC='), -(1 - 1 / eps), 1e-3)
    near(n + ' FINAL', val(n, 'FINAL EFPPCM ENERGY'), val(n, 'GELEC  ='), 1e-10)
    if passes(n) != 1:
        bad.append('%s: %d passes, not one' % (n, passes(n)))
near('EPS=1.0 against no $PCM', val('pair_eps1', 'FINAL EFPPCM ENERGY'), val('pair_gas', 'FINAL EFP ENERGY'), 1e-9)
near('EPS=1.0 GELEC', val('pair_eps1', 'GELEC  ='), 0.0, 1e-12)
w = 'pair_water'
terms = val(w, 'ELECTROSTATIC ENERGY') + val(w, 'REPULSION ENERGY') + val(w, 'POLARIZATION ENERGY') + val(w, 'GELEC  =')
near('water: final = terms', val(w, 'FINAL EFPPCM ENERGY'), terms, 1e-9)
near('water: solvation present', abs(val(w, 'GELEC  =')), 0.02, 0.01)
if not 1 < passes(w) < 40:
    bad.append('water: %d passes' % passes(w))
near('4 processes', val('pair_water_np4', 'FINAL EFPPCM ENERGY'), val(w, 'FINAL EFPPCM ENERGY'), 1e-9)
for l in bad:
    print('FAIL:', l)
sys.exit(1 if bad else 0)
PY
[ "$(cat pair_cap.status)" != 0 ] || { echo "FAIL: pair_cap ended with status 0"; fail=1; }
grep -qF "DID NOT CONVERGE IN  40 PASSES" pair_cap.out || { echo "FAIL: pair_cap: no failure line"; fail=1; }
if grep -q "FINAL EFPPCM ENERGY" pair_cap.out; then echo "FAIL: pair_cap has an energy"; fail=1; fi
[ $fail = 0 ] || exit 1
echo "efp_pcm: all checks passed"
