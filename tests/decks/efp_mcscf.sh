#!/usr/bin/env bash
# efp_mcscf.sh ROOT BUILD: a CASSCF(2,2) water (RHF/6-31G orbitals of efp_charges.inp's water as
# the guess, bohr) beside a fragment of fixed multipoles:
#  - a unit charge 6 bohr away (a single monopole, no screening): the energy equals that of the
#    CASSCF with the charge as a nucleus without basis functions (ICHARG=1), 1e-9; the fragment's
#    potential enters through the multipole integrals and the nuclear energy, the nucleus's through
#    the nuclear attraction and repulsion;
#  - one polarisable point (isotropic alpha = 4) 3.5 bohr from the oxygen: the induced dipoles,
#    rebuilt in every macro-iteration through record 11, give the energy of the CASSCF beside the
#    converged dipole mu held fixed plus the work 1/2 mu.mu/alpha of making it (1e-9; mu printed
#    to 1e-5 enters at second order), on 1 and on 4 processes;
#  - gradients: with the unit charge, the QM atoms' gradient equals that of the run with the charge
#    as a nucleus and the fragment's force that on the nucleus (1e-8); with the polarisable point,
#    the force on the fragment along z equals the central difference of the energy over
#    +-0.001 bohr (1e-7), and the forces on atoms and fragment sum to zero (1e-8);
#  - in a continuum (stored C-PCM, one 2.2 A sphere around the oxygen, ICOMP=0): the unit charge
#    against the charge as a nucleus without basis, whose surface charges the continuum's own
#    nuclear path makes (1e-9); a polarisable point (alpha = 1) 3.4 bohr from the oxygen inside
#    the sphere against its converged dipole held fixed plus 1/2 mu.mu/alpha (1e-9), on 1 and on
#    4 processes, in D-PCM (IEF=0, the dipole's charges from its normal field, 2e-8: the energy
#    is not stationary in the dipole, whose rounding enters at first order) too, and with
#    the iterative solver (IEF=-10, its threshold 1e-11) against the stored one (1e-9): the fragment step follows the continuum's in each macro-iteration and adds to
#    the record 11 the continuum wrote, and the gas-phase pass leaves record 11 without the
#    dipoles' operator;
#  - the unit charge against the nucleus in D-PCM (IEF=0) and in the anisotropic and ionic media
#    (IEF=1, 2), whose charges answer the normal field too, so that the fragment's terms enter
#    through PB and PC (energy and electrostatic interaction, 1e-9);
#  - the QUAD converger, whose iterations do not rebuild the dipoles, stops with its message
#    beside a polarisable point (it gave the energy without the point).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpmcscf
fail=0

# deck NAME SCFTYP GHOST FRAGMENT-FILE [VEC-FILE]
deck() {
  {
    if [ "$3" = ghost ]; then echo " \$CONTRL SCFTYP=$2 RUNTYP=ENERGY UNITS=BOHR ICHARG=1 \$END"
    else echo " \$CONTRL SCFTYP=$2 RUNTYP=ENERGY UNITS=BOHR \$END"; fi
    echo " \$SCF NCONV=10 \$END"
    if [ "$2" = MCSCF ]; then
      echo " \$DET NCORE=4 NACT=2 NELS=2 \$END"
      echo " \$MCSCF FULLNR=.TRUE. ACURCY=1.0E-8 ENGTOL=1.0E-12 \$END"
      echo " \$GUESS GUESS=MOREAD NORB=13 \$END"
      sed -n '/\$VEC/,/\$END/p' "$5"
    fi
    sed -n '/\$DATA/,/\$END/p' "$root/tests/decks/efp_charges.inp" | sed '$d'
    [ "$3" = ghost ] && printf 'X 1.0 0.4 0.3 6.0\n\n'
    echo " \$END"
    [ -n "$4" ] && cat "$4"
  } >"$1.inp"
}
cat >ion.frag <<'END'
 $EFRAG
COORD=CART
FRAGNAME=ION
 A1 0.4 0.3 6.0
 A2 1.4 0.3 6.0
 A3 0.4 1.3 6.0
 $END
 $ION
ONE CHARGE
COORDINATES
 A1 0.4 0.3 6.0 1.0 1.0
 A2 1.4 0.3 6.0 0.0 0.0
 A3 0.4 1.3 6.0 0.0 0.0
STOP
MONOPOLES
 A1 0.0 1.0
STOP
 $END
END
# point NAME BODY: the point's fragment with its POLARIZABLE POINTS or DIPOLES section.
point() {
  cat >"$1" <<END
 \$EFRAG
COORD=CART
FRAGNAME=PT
 A1 0.0 3.0 -3.5
 A2 1.0 3.0 -3.5
 A3 0.0 4.0 -3.5
 \$END
 \$PT
ONE POINT
COORDINATES
 A1 0.0 3.0 -3.5 1.0 0.0
 A2 1.0 3.0 -3.5 0.0 0.0
 A3 0.0 4.0 -3.5 0.0 0.0
STOP
$2
 \$END
END
}
point pol.frag "POLARIZABLE POINTS
A1
 4 4 4 0 0 0 0 0 0
STOP"
deck guess RHF efp ion.frag
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" "$np" "NOT CONVERGED\|NaN\|\*\*\* ERROR" "ERROR|NOT AVAILABLE|NOT CONVERGED|STOP" "did not run to convergence"
}
runs guess
deck ion_cas MCSCF efp ion.frag guess.dat
deck ion_cas_ghost MCSCF ghost "" guess.dat
deck pol_cas MCSCF efp pol.frag guess.dat
deck pol_cas_np4 MCSCF efp pol.frag guess.dat
# grad NAME: NAME.inp as a gradient run.
grad() { sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' "$1.inp" >"$1_grad.inp"; }
deck pol_cas_zp MCSCF efp pol.frag guess.dat
deck pol_cas_zm MCSCF efp pol.frag guess.dat
for z in p m; do
  [ $z = p ] && to=-3.4990 || to=-3.5010
  sed -i "s/\( A[123] [01].0 [34].0\) -3.5/\1 $to/" pol_cas_z$z.inp
done
grad ion_cas; grad ion_cas_ghost; grad pol_cas
runs ion_cas ion_cas_ghost pol_cas pol_cas_np4 pol_cas_zp pol_cas_zm ion_cas_grad ion_cas_ghost_grad pol_cas_grad
point fix.frag "DIPOLES
$(awk '/[XYZ]\(IND\)/ {v[$1] = $2} END {printf " A1 %s %s %s", v["X(IND)"], v["Y(IND)"], v["Z(IND)"]}' pol_cas.out)
STOP"
deck fix_cas MCSCF efp fix.frag guess.dat
runs fix_cas

# The continuum: NAME.inp with the cavity of efp_qmpcm.sh; the point moved to 1.5 bohr below the
# plane, inside the sphere, with alpha = 1 (at 3.5 bohr, on the surface, its dipole runs away).
cavity() {
  cat >>"$1.inp" <<'END'
 $PCM SOLVNT=WATER IEF=10 ICOMP=0 NESFP=1 $END
 $PCMCAV XE(1)=0.0 YE(1)=0.0 ZE(1)=-0.0684755 RIN(1)=2.2 ALPHA(1)=1.0 $END
END
}
point polc.frag "POLARIZABLE POINTS
A1
 1 1 1 0 0 0 0 0 0
STOP"
sed -i 's/ -3\.5\b/ -1.5/' polc.frag
deck ion_c MCSCF efp ion.frag guess.dat
deck ion_c_ghost MCSCF ghost "" guess.dat
deck pol_c MCSCF efp polc.frag guess.dat
deck pol_c_np4 MCSCF efp polc.frag guess.dat
deck pol_t MCSCF efp polc.frag guess.dat
deck pol_d MCSCF efp polc.frag guess.dat
for n in ion_c ion_c_ghost pol_c pol_c_np4 pol_t pol_d; do cavity $n; done
sed -i 's/IEF=10/IEF=-10/; $a\ $PCMITR THRES=1.0E-11 $END' pol_t.inp
# D-PCM's charges of the coarse sphere answer a dipole this near the surface too strongly for
# dipole and charges to converge: its point sits 0.5 bohr further in.
inward() { sed -i 's/ 3\.0 -1\.5/ 2.5 -1.5/; s/ 4\.0 -1\.5/ 3.5 -1.5/; s/IEF=10/IEF=0/' "$@"; }
inward pol_d.inp
runs ion_c ion_c_ghost pol_c pol_c_np4 pol_t pol_d
for s in c d; do
  point fix$s.frag "DIPOLES
$(awk '/[XYZ]\(IND\)/ {v[$1] = $2} END {printf " A1 %s %s %s", v["X(IND)"], v["Y(IND)"], v["Z(IND)"]}' pol_$s.out)
STOP"
  sed -i 's/ -3\.5\b/ -1.5/' fix$s.frag
  deck fix_$s MCSCF efp fix$s.frag guess.dat
  cavity fix_$s
done
inward fix_d.inp
runs fix_c fix_d
# The unit charge in D-PCM and in the anisotropic and ionic media (the tensor and the ionic
# strength of efp_qmpcm.sh).
for c in d:0: a:1:' $IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 EUTHE=0.5 $END' n:2:' $IEFPCM DISM=0.5 $END'; do
  t=${c%%:*} r=${c#*:}
  ief=${r%%:*} grp=${r#*:}
  deck ion_$t MCSCF efp ion.frag guess.dat
  deck ion_${t}_ghost MCSCF ghost "" guess.dat
  for n in ion_$t ion_${t}_ghost; do
    cavity $n
    sed -i "s/IEF=10/IEF=$ief/" $n.inp
    [ -n "$grp" ] && echo "$grp" >>$n.inp
  done
done
runs ion_d ion_d_ghost ion_a ion_a_ghost ion_n ion_n_ghost
sed 's/FULLNR=.TRUE./QUAD=.TRUE. CISTEP=GUGA/; s/^ \$DET NCORE=4 NACT=2 NELS=2 \$END/ $DRT NMCC=4 NDOC=1 NVAL=1 GROUP=C1 FORS=.TRUE. $END/' \
  pol_cas.inp >pol_quad.inp
"$root/korvid-run" pol_quad.inp 1 >pol_quad.out 2>&1
rc=$?
[ $rc -eq 143 ] || { echo "FAIL: pol_quad ended with status $rc, not 143"; fail=1; }
grep -qF "THE QUAD CONVERGER WITH THE INDUCED DIPOLES OF EFFECTIVE FRAGMENTS IS NOT PART OF KORVID." pol_quad.out ||
  { echo "FAIL: pol_quad: no line of the QUAD converger's stop"; fail=1; }
grep -q "FINAL MCSCF ENERGY" pol_quad.out && { echo "FAIL: pol_quad gave an energy"; fail=1; }

python3 - <<'PY' || fail=1
import re, sys
def e(name, what):
    v = re.findall(r"FINAL %s ENERGY IS\s+(-?\d+\.\d+)" % what, open(name + ".out").read())
    if not v:
        print("FAIL: %s: no final energy" % name); sys.exit(1)
    return float(v[-1])
bad = 0
a, b = e("ion_cas", "MCSCF"), e("ion_cas_ghost", "MCSCF")
if abs(a - b) > 1e-9:
    print("FAIL: ion_cas %.10f against the charge as a nucleus %.10f" % (a, b)); bad = 1
t = open("pol_cas.out").read()
mu = [float(re.findall(r"%s\(IND\)\s+(-?\d+\.\d+)" % c, t)[-1]) for c in "XYZ"]
work = 0.5 * sum(m * m for m in mu) / 4.0
a, b = e("pol_cas", "MCSCF"), e("fix_cas", "MCSCF")
if abs(a - (b + work)) > 1e-9:
    print("FAIL: pol_cas %.10f against the fixed dipole %.10f + %.10f" % (a, b, work)); bad = 1
if work < 1e-4:
    print("FAIL: pol_cas: the induced dipole %s is too small to test the operator" % mu); bad = 1
if abs(e("pol_cas_np4", "MCSCF") - a) > 1e-9:
    print("FAIL: pol_cas_np4 %.10f against 1 process %.10f" % (e("pol_cas_np4", "MCSCF"), a)); bad = 1
# In the continuum the last MCSCF of each run is the one in solvent.
a, b = e("ion_c", "MCSCF"), e("ion_c_ghost", "MCSCF")
if abs(a - b) > 1e-9:
    print("FAIL: ion_c %.10f against the charge as a nucleus %.10f" % (a, b)); bad = 1
# The results print: the fragment's terms are in the electrostatic interaction.
es = [re.findall(r"^ ELECTROSTATIC INTERACTION\s+=\s+(-?\d+\.\d+) A\.U\.", open(n + ".out").read(), re.M) for n in ("ion_c", "ion_c_ghost")]
if not all(es) or abs(float(es[0][-1]) - float(es[1][-1])) > 1e-9:
    print("FAIL: ion_c: electrostatic interaction %s against the nucleus %s" % (es[0][-1:], es[1][-1:])); bad = 1
for n in ("ion_d", "ion_a", "ion_n"):
    a, b = e(n, "MCSCF"), e(n + "_ghost", "MCSCF")
    if abs(a - b) > 1e-9:
        print("FAIL: %s %.10f against the charge as a nucleus %.10f" % (n, a, b)); bad = 1
    es = [re.findall(r"^ ELECTROSTATIC INTERACTION\s+=\s+(-?\d+\.\d+) A\.U\.", open(m + ".out").read(), re.M)
          for m in (n, n + "_ghost")]
    if not all(es) or abs(float(es[0][-1]) - float(es[1][-1])) > 1e-9:
        print("FAIL: %s: electrostatic interaction %s against the nucleus %s" % (n, es[0][-1:], es[1][-1:])); bad = 1
# D-PCM's energy is not stationary in the dipole (a slope of about 1e-3 in the water runs of
# efp_qmpcm.sh): the printed dipole's rounding (5e-6) enters at first order there.
for s, tol in (("c", 1e-9), ("d", 2e-8)):
    t = open("pol_%s.out" % s).read()
    mu = [float(re.findall(r"%s\(IND\)\s+(-?\d+\.\d+)" % c, t)[-1]) for c in "XYZ"]
    work = 0.5 * sum(m * m for m in mu)
    a, b = e("pol_" + s, "MCSCF"), e("fix_" + s, "MCSCF")
    if abs(a - (b + work)) > tol:
        print("FAIL: pol_%s %.10f against the fixed dipole %.10f + %.10f" % (s, a, b, work)); bad = 1
    if work < 1e-4:
        print("FAIL: pol_%s: the induced dipole %s is too small to test the coupling" % (s, mu)); bad = 1
t = open("pol_c.out").read()
a = e("pol_c", "MCSCF")
if abs(e("pol_c_np4", "MCSCF") - a) > 1e-9:
    print("FAIL: pol_c_np4 %.10f against 1 process %.10f" % (e("pol_c_np4", "MCSCF"), a)); bad = 1
if abs(e("pol_t", "MCSCF") - a) > 1e-9:
    print("FAIL: pol_t %.10f (iterative solver) against the stored solver %.10f" % (e("pol_t", "MCSCF"), a)); bad = 1
if "FRAGMENTS IN THE CONTINUUM: CHARGES OF THE MULTIPOLES" not in t:
    print("FAIL: pol_c: no continuum summary"); bad = 1
def atoms(name):
    # The last gradient table of the QM atoms (and of a nucleus without basis), and the fragment totals.
    t = open(name + ".out").read()
    blk = t.split("      ATOM                 E'X               E'Y               E'Z")[-1]
    rows = re.findall(r"^\s+\d+\s+\S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)", blk, re.M)
    frag = re.findall(r"TOTALS\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)", t)
    return [[float(x) for x in r] for r in rows], ([float(x) for x in frag[-1]] if frag else None)
ga, fa = atoms("ion_cas_grad")
gb, _ = atoms("ion_cas_ghost_grad")
if len(ga) != 3 or len(gb) != 4 or fa is None:
    print("FAIL: ion_cas gradients: tables not found"); bad = 1
else:
    for k in range(3):
        for c in range(3):
            if abs(ga[k][c] - gb[k][c]) > 1e-8:
                print("FAIL: ion_cas_grad atom %d: %s against the nucleus run %s" % (k + 1, ga[k], gb[k])); bad = 1
    if max(abs(fa[c] - gb[3][c]) for c in range(3)) > 1e-8:
        print("FAIL: ion_cas_grad: fragment force %s against the nucleus %s" % (fa, gb[3])); bad = 1
gp, fp = atoms("pol_cas_grad")
fd = (e("pol_cas_zp", "MCSCF") - e("pol_cas_zm", "MCSCF")) / 0.002
if fp is None or abs(fp[2] - fd) > 1e-7:
    print("FAIL: pol_cas_grad: fragment force z %s against the difference %.9f" % (fp, fd)); bad = 1
elif max(abs(sum(r[c] for r in gp) + fp[c]) for c in range(3)) > 1e-8:
    print("FAIL: pol_cas_grad: forces do not sum to zero"); bad = 1
if abs(fd) < 1e-5:
    print("FAIL: pol_cas: the force on the point (%.3g) is too small to test" % fd); bad = 1
sys.exit(bad)
PY
[ $fail = 0 ] && echo "efp_mcscf: all checks passed"
exit $fail
