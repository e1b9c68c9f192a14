#!/usr/bin/env bash
# efp_scfmi.sh ROOT BUILD: the SCF-MI water dimer of scfmi_water_dimer.inp (6-31G(d), bohr) beside
# one polarisable point (isotropic alpha = 4) between the two waters: the induced dipoles, rebuilt
# every SCF-MI iteration, give the energy of the run with the converged dipole mu held fixed plus
# the work 1/2 mu.mu/alpha of making it (1e-9; mu printed to 1e-5 enters at second order), on 1 and
# on 4 processes.
# In a continuum: the two waters of scfmi_water_far.inp (40 bohr apart, no overlap, so SCF-MI is
# the RHF of the pair) give the RHF energy in C-PCM, IEF-PCM and the iterative C-PCM solver
# (threshold 1e-11) (1e-9); with EPS=1.0 the energy in solvent equals that of the gas-phase pass;
# with an H2ORHF water beside the first (multipoles, polarisable points, fitted repulsion, their
# surface charges) SCF-MI equals RHF in C-PCM, on 1 and 4 processes (1e-9), and in D-PCM (the
# multipoles' and induced dipoles' charges from their normal field; with NOPOL, with the
# polarisable points, and with the escaped-charge correction ICOMP=3); the continuum's
# dispersion operator (IDP=1) and SS(V)PE stop with their message at input.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpscfmi
fail=0

# point NAME BODY: the dimer beside the point's fragment with its POLARIZABLE POINTS or DIPOLES.
point() {
  {
    cat "$root/tests/decks/scfmi_water_dimer.inp"
    cat <<END
 \$EFRAG
COORD=CART
FRAGNAME=PT
 A1 2.8 3.5 0.5
 A2 3.8 3.5 0.5
 A3 2.8 4.5 0.5
 \$END
 \$PT
ONE POINT
COORDINATES
 A1 2.8 3.5 0.5 1.0 0.0
 A2 3.8 3.5 0.5 0.0 0.0
 A3 2.8 4.5 0.5 0.0 0.0
STOP
$2
 \$END
END
  } >"$1.inp"
}
pol="POLARIZABLE POINTS
A1
 4 4 4 0 0 0 0 0 0
STOP"
point pol "$pol"
point pol_np4 "$pol"
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" "$np" "NaN\|\*\*\* ERROR" "ERROR|NOT AVAILABLE|STOP" "did not end normally"
}
runs pol pol_np4
point fix "DIPOLES
$(awk '/[XYZ]\(IND\)/ {v[$1] = $2} END {printf " A1 %s %s %s", v["X(IND)"], v["Y(IND)"], v["Z(IND)"]}' pol.out)
STOP"
runs fix

# far NAME PCM-OPTIONS [rhf] [fragment]: the far pair in a continuum, SCF-MI or RHF.
far() {
  {
    if [ "${3:-}" = rhf ]; then
      sed '/\$SCFMI/d; s/^ \$GUESS GUESS=HCORE \$END/ $GUESS GUESS=HCORE $END\n $SCF NCONV=10 $END/' \
        "$root/tests/decks/scfmi_water_far.inp"
    else
      cat "$root/tests/decks/scfmi_water_far.inp"
    fi
    echo " \$PCM SOLVNT=WATER $2 \$END"
    case $2 in *IEF=-10*) echo " \$PCMITR THRES=1.0E-11 \$END" ;; esac
    [ "${4:-}" = frag ] && python3 "$root/tests/decks/efp_pol.py" deck rhf_w | sed -n '/\$EFRAG/,/\$END/p'
  } >"$1.inp"
}
far mi_c IEF=10; far rhf_c IEF=10 rhf
far mi_i IEF=3; far rhf_i IEF=3 rhf
far mi_t IEF=-10; far rhf_t IEF=-10 rhf
far mi_eps1 "IEF=10 EPS=1.0"
far miw IEF=10 mi frag; far miw_np4 IEF=10 mi frag; far rhfw IEF=10 rhf frag
# D-PCM with the water's static multipoles only (NOPOL), with its polarisable points too, and
# with the escaped-charge correction (ICOMP=3).
far miw_d IEF=0 mi frag; far rhfw_d IEF=0 rhf frag
sed -i 's/^COORD=CART$/COORD=CART NOPOL/' miw_d.inp rhfw_d.inp
far miw_dp IEF=0 mi frag; far rhfw_dp IEF=0 rhf frag
far miw_e "IEF=0 ICOMP=3" mi frag; far rhfw_e "IEF=0 ICOMP=3" rhf frag
runs mi_c rhf_c mi_i rhf_i mi_t rhf_t mi_eps1 miw miw_np4 rhfw miw_d rhfw_d miw_dp rhfw_dp miw_e rhfw_e
# The dispersion operator, SS(V)PE and COSMO stop at input, before the gas-phase pass runs an
# SCF-MI (COSMO once ran through without its charges).
far mi_idp "IEF=-10 IDP=1"
{ cat "$root/tests/decks/scfmi_water_far.inp"; echo " \$SVP \$END"; } >mi_svp.inp
{ cat "$root/tests/decks/scfmi_water_far.inp"; echo " \$COSYRV EPSI=78.39 \$END"; } >mi_cosmo.inp
for c in "mi_idp|THE CONTINUUM'S DISPERSION OPERATOR (IDP=1 IN \$PCM)" "mi_svp|SS(V)PE SOLVATION" \
  "mi_cosmo|COSMO SOLVATION"; do
  what=${c#*|} c=${c%%|*}
  "$root/korvid-run" $c.inp 1 >$c.out 2>&1
  rc=$?
  [ $rc -eq 143 ] || { echo "FAIL: $c ended with status $rc, not 143"; fail=1; }
  grep -qF "$what IN SCF-MI IS NOT PART OF KORVID." $c.out ||
    { echo "FAIL: $c: no line of the solvent stop"; fail=1; }
  grep -q "START SCF-MI CALCULATION" $c.out && { echo "FAIL: $c: an SCF-MI ran before the stop"; fail=1; }
done

python3 - <<'PY' || fail=1
import re, sys
def e(name):
    v = re.findall(r"FINAL SCF-MI ENERGY=\s+(-?\d+\.\d+)", open(name + ".out").read())
    if not v:
        print("FAIL: %s: no final energy" % name); sys.exit(1)
    return float(v[-1])
t = open("pol.out").read()
mu = [float(re.findall(r"%s\(IND\)\s+(-?\d+\.\d+)" % c, t)[-1]) for c in "XYZ"]
work = 0.5 * sum(m * m for m in mu) / 4.0
bad = 0
if abs(e("pol") - (e("fix") + work)) > 1e-9:
    print("FAIL: pol %.10f against the fixed dipole %.10f + %.10f" % (e("pol"), e("fix"), work)); bad = 1
if work < 1e-4:
    print("FAIL: pol: the induced dipole %s is too small to test the operator" % mu); bad = 1
if abs(e("pol_np4") - e("pol")) > 1e-9:
    print("FAIL: pol_np4 %.10f against 1 process %.10f" % (e("pol_np4"), e("pol"))); bad = 1
def rhf(name):
    v = re.findall(r"FINAL RHF ENERGY IS\s+(-?\d+\.\d+)", open(name + ".out").read())
    if not v:
        print("FAIL: %s: no final energy" % name); sys.exit(1)
    return float(v[-1])
for a, b, why in (("mi_c", "rhf_c", "C-PCM"), ("mi_i", "rhf_i", "IEF-PCM"), ("mi_t", "rhf_t", "iterative C-PCM"),
                  ("miw", "rhfw", "C-PCM beside an H2ORHF water"),
                  ("miw_d", "rhfw_d", "D-PCM beside an H2ORHF water without polarisable points"),
                  ("miw_dp", "rhfw_dp", "D-PCM beside an H2ORHF water"),
                  ("miw_e", "rhfw_e", "D-PCM with ICOMP=3 beside an H2ORHF water")):
    if abs(e(a) - rhf(b)) > 1e-9:
        print("FAIL: %s %.10f against RHF %.10f (%s)" % (a, e(a), rhf(b), why)); bad = 1
if abs(e("miw_np4") - e("miw")) > 1e-9:
    print("FAIL: miw_np4 %.10f against 1 process %.10f" % (e("miw_np4"), e("miw"))); bad = 1
g = [float(x) for x in re.findall(r"FINAL SCF-MI ENERGY=\s+(-?\d+\.\d+)", open("mi_eps1.out").read())]
if len(g) != 2 or abs(g[0] - g[1]) > 1e-9:
    print("FAIL: mi_eps1: energies of the gas-phase pass and in solvent %s" % g); bad = 1
if not e("mi_c") < g[0] - 1e-3:
    print("FAIL: mi_c: the continuum does not lower the energy (%.10f, gas %s)" % (e("mi_c"), g)); bad = 1
sys.exit(bad)
PY
[ $fail = 0 ] && echo "efp_scfmi: all checks passed"
exit $fail
