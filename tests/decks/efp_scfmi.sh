#!/usr/bin/env bash
# efp_scfmi.sh ROOT BUILD: the SCF-MI water dimer of scfmi_water_dimer.inp (6-31G(d), bohr) beside
# one polarisable point (isotropic alpha = 4) between the two waters: the induced dipoles, rebuilt
# every SCF-MI iteration, give the energy of the run with the converged dipole mu held fixed plus
# the work 1/2 mu.mu/alpha of making it (1e-9; mu printed to 1e-5 enters at second order), on 1 and
# on 4 processes.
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
sys.exit(bad)
PY
[ $fail = 0 ] && echo "efp_scfmi: all checks passed"
exit $fail
