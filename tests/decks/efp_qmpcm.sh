#!/usr/bin/env bash
# efp_qmpcm.sh ROOT BUILD: a QM water beside fragments in a polarisable continuum (stored C-PCM
# IEF=10 and IEF-PCM IEF=3), RHF/6-31G on bohr geometries:
#  - one unit charge (a fragment of a single monopole, no screening, no polarisable points) 6 bohr
#    from the water, inside a single 2.2 A sphere around the oxygen: the energy equals that of the
#    run with the charge as a nucleus without basis functions (ICHARG=1), whose surface charges the
#    continuum's own nuclear path makes (1e-9), C-PCM, IEF-PCM, D-PCM (IEF=0) and the anisotropic
#    and ionic media (IEF=1, 2), whose charges answer the normal field too: the fragment's and the
#    nucleus's normal fields and energy terms must agree (D-PCM also for closed-shell GVB and the
#    UHF and ROHF water cation); ICOMP=0 so that Gauss's law does not renormalise charges outside
#    the cavity;
#  - water beside an H2ORHF water (multipoles, polarisable points, fitted repulsion): with EPS=1.0
#    the continuum terms vanish and the energy equals the run without $PCM (1e-9), RHF and UHF
#    (and ROHF for the water cation beside bare polarisable points of efp_pol.py),
#    C-PCM and IEF-PCM; in water the continuum lowers the energy, conventional, direct and FDIFF
#    SCF agree (1e-9), 2 processes give the energy of 1 (1e-9), closed-shell UHF equals RHF (1e-9);
#  - one polarisable point (isotropic alpha = 1) inside the cavity: its energy equals that of the
#    run with its converged induced dipole as a fixed dipole, plus 1/2 mu.mu/alpha, C-PCM and
#    IEF-PCM (1e-9), D-PCM (also with the escaped-charge correction, ICOMP=3, whose electronic
#    charges take the fragment's cross terms too) and the anisotropic and ionic media (the
#    induced dipole's surface charges, from its potential or its normal field, against those of
#    a static dipole; the identity holds for a response that is not symmetric too, but the
#    energy is then not stationary in the dipole and the printed dipole's rounding enters at
#    first order: 2e-8);
#  - D-PCM and the anisotropic and ionic media beside the H2ORHF water with its polarisable
#    points: D-PCM with EPS=1.0 equals the gas phase, FDIFF, closed-shell UHF and GVB equal RHF
#    in D-PCM (1e-9), and each medium lowers the energy (these solvers run on one process);
#  - closed-shell GVB (NCO=5): the unit charge against the nucleus, EPS=1.0 against no $PCM, and
#    the H2ORHF pair in C-PCM against RHF (1e-9);
#  - the iterative C-PCM solver (IEF=-10), whose total charges take the fragments' potential into
#    the solute's: the unit charge against the nucleus (RHF and GVB, 1e-9), and the H2ORHF pair
#    against the stored solver (solver threshold 1e-11: 1e-9), the induced dipoles' potential
#    included, and the pair on 2 processes and with closed-shell GVB against it (1e-9);
#  - the results print of the continuum: with the unit charge its electrostatic interaction (ES)
#    and internal energy equal those of the nucleus (1e-9, stored and iterative solvers), that is
#    the fragments' terms join PB, PC and UNZ; the EFP/PCM table of the stored solver adds up to ES
#    (its 16 entries printed to 0.01 kcal/mol; C-PCM and D-PCM with and without ICOMP=3) and
#    is symmetric for C-PCM; the iterative solver
#    prints its total line with ES;
#  - D-PCM beside an H2ORHF water without its polarisable points (NOPOL): EPS=1.0 equals the gas
#    phase (1e-9) and water lowers the energy;
#  - the dispersion operator (IDP=1), whose first stage is the molecule without solvent: the unit
#    charge against the nucleus (C-PCM and D-PCM, 1e-9); beside the H2ORHF water that first stage
#    equals the gas phase (1e-9), with ETA2=1.0 (no dispersion) the energy equals the run without
#    IDP (1e-9), and water's dispersion lowers it;
#  - D-PCM with the escaped-charge correction (ICOMP=3) beside the H2ORHF water: EPS=1.0 equals
#    the gas phase (1e-9; the escaped charge is printed, not NaN) and water lowers the energy.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpqmpcm
fail=0
pol="python3 $root/tests/decks/efp_pol.py"

# ion NAME IEF [ghost]: the water of efp_charges.inp beside a unit charge.
ion() {
  local cav=" \$PCM SOLVNT=WATER IEF=$2 ICOMP=0 NESFP=1 \$END
 \$PCMCAV XE(1)=0.0 YE(1)=0.0 ZE(1)=-0.0684755 RIN(1)=2.2 ALPHA(1)=1.0 \$END"
  local ich="" ghost="" frag=""
  if [ "${3:-}" = ghost ]; then
    ich="ICHARG=1"
    ghost="X 1.0 0.4 0.3 6.0"
  else
    frag=" \$EFRAG
COORD=CART
FRAGNAME=ION
 A1 0.4 0.3 6.0
 A2 1.4 0.3 6.0
 A3 0.4 1.3 6.0
 \$END
 \$ION
ONE CHARGE
COORDINATES
 A1 0.4 0.3 6.0 1.0 1.0
 A2 1.4 0.3 6.0 0.0 0.0
 A3 0.4 1.3 6.0 0.0 0.0
STOP
MONOPOLES
 A1 0.0 1.0
STOP
 \$END"
  fi
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $ich \$END"
    echo " \$SCF NCONV=10 \$END"
    sed -n '/\$DATA/,/\$END/p' "$root/tests/decks/efp_charges.inp" | sed '$d'
    [ -n "$ghost" ] && printf '%s\n\n' "$ghost"
    echo " \$END"
    echo "$cav"
    [ -n "$frag" ] && echo "$frag"
  } >"$1.inp"
}
ion ion_c 10
ion ion_c_ghost 10 ghost
ion ion_i 3
ion ion_i_ghost 3 ghost
ion ion_d 0
ion ion_d_ghost 0 ghost
# The anisotropic medium (a tensor 2, 2, 20 turned by EUTHE) and the ionic one (0.5 mol/L).
aniso=' $IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 EUTHE=0.5 $END' ionic=' $IEFPCM DISM=0.5 $END'
for c in ion_a ion_a_ghost ion_n ion_n_ghost; do
  case $c in ion_a*) ief=1 grp=$aniso ;; *) ief=2 grp=$ionic ;; esac
  case $c in *_ghost) ion $c $ief ghost ;; *) ion $c $ief ;; esac
  echo "$grp" >>$c.inp
done
ion ion_t -10
ion ion_t_ghost -10 ghost
for c in cdp:10 ddp:0; do
  ion ion_${c%%:*} ${c#*:}
  ion ion_${c%%:*}_ghost ${c#*:} ghost
  sed -i 's/ICOMP=0/ICOMP=0 IDP=1/' ion_${c%%:*}.inp ion_${c%%:*}_ghost.inp
done
# The same pair with a closed-shell GVB reference (NCO=5).
for n in ion_c ion_c_ghost ion_t ion_t_ghost ion_d ion_d_ghost; do
  sed 's/SCFTYP=RHF/SCFTYP=GVB/; s/\$SCF NCONV=10/$SCF NCONV=10 NCO=5/' $n.inp >g$n.inp
done
# D-PCM: the water cation (UHF and ROHF doublet) beside the unit charge and beside the nucleus.
for t in UHF ROHF; do
  l=$(echo $t | tr A-Z a-z)
  sed "s/SCFTYP=RHF /SCFTYP=$t ICHARG=1 MULT=2 /" ion_d.inp >${l}ion_d.inp
  sed "s/SCFTYP=RHF/SCFTYP=$t MULT=2/; s/ICHARG=1/ICHARG=2/" ion_d_ghost.inp >${l}ion_d_ghost.inp
done
# point NAME IEF BODY [GROUP]: the same water and cavity beside one point 2.9 bohr from the oxygen,
# inside the sphere (0.8 bohr nearer its surface the charges of D-PCM's 60 tesserae answer the
# dipole so strongly that dipole and charges hardly converge); BODY is the point's POLARIZABLE POINTS or DIPOLES section, GROUP a further
# input group of the medium.
point() {
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END"
    echo " \$SCF NCONV=10 \$END"
    sed -n '/\$DATA/,/\$END/p' "$root/tests/decks/efp_charges.inp"
    echo " \$PCM SOLVNT=WATER IEF=$2 ICOMP=0 NESFP=1 \$END"
    echo " \$PCMCAV XE(1)=0.0 YE(1)=0.0 ZE(1)=-0.0684755 RIN(1)=2.2 ALPHA(1)=1.0 \$END"
    cat <<END
 \$EFRAG
COORD=CART
FRAGNAME=PT
 A1 0.0 2.5 -1.5
 A2 1.0 2.5 -1.5
 A3 0.0 3.5 -1.5
 \$END
 \$PT
ONE POINT
COORDINATES
 A1 0.0 2.5 -1.5 1.0 0.0
 A2 1.0 2.5 -1.5 0.0 0.0
 A3 0.0 3.5 -1.5 0.0 0.0
STOP
$3
 \$END
END
    [ -n "${4:-}" ] && echo "$4"
  } >"$1.inp"
}
# The media of the point: C-PCM, IEF-PCM, D-PCM (e: with the escaped-charge correction, ICOMP=3)
# and the anisotropic and ionic ones.
aniso=' $IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 EUTHE=0.5 $END' ionic=' $IEFPCM DISM=0.5 $END'
medium() {
  case $1 in a) echo "$aniso" ;; n) echo "$ionic" ;; esac
}
media="c:10 i:3 d:0 e:0 a:1 n:2"
for s in $media; do
  point "pol_${s%%:*}" "${s#*:}" "POLARIZABLE POINTS
A1
 1 1 1 0 0 0 0 0 0
STOP" "$(medium ${s%%:*})"
done
sed -i 's/ICOMP=0/ICOMP=3/' pol_e.inp
# water NAME BASE PCM-LINE: a deck of efp_pol.py with a $PCM line.
water() {
  { $pol deck "$2"; [ -n "$3" ] && echo "$3"; } >"$1.inp"
}
water w_gas rhf_w ''
water w_c_eps1 rhf_w ' $PCM SOLVNT=WATER IEF=10 EPS=1.0 $END'
# D-PCM takes the H2ORHF water's static multipoles (charges, dipoles, quadrupoles, screening) only.
water wn_gas rhf_w ''
water wn_d_eps1 rhf_w ' $PCM SOLVNT=WATER IEF=0 EPS=1.0 $END'
water wn_d rhf_w ' $PCM SOLVNT=WATER IEF=0 $END'
sed -i 's/^COORD=CART$/COORD=CART NOPOL/' wn_gas.inp wn_d_eps1.inp wn_d.inp
water w_i_eps1 rhf_w ' $PCM SOLVNT=WATER IEF=3 EPS=1.0 $END'
water w_c rhf_w ' $PCM SOLVNT=WATER IEF=10 $END'
water w_c_np2 rhf_w ' $PCM SOLVNT=WATER IEF=10 $END'
water w_c_dir rhf_w_dir ' $PCM SOLVNT=WATER IEF=10 $END'
water w_c_fd rhf_w_fd ' $PCM SOLVNT=WATER IEF=10 $END'
water w_i rhf_w ' $PCM SOLVNT=WATER IEF=3 $END'
water u_gas uhf_w ''
water u_c_eps1 uhf_w ' $PCM SOLVNT=WATER IEF=10 EPS=1.0 $END'
water u_c uhf_w ' $PCM SOLVNT=WATER IEF=10 $END'
water r_gas rohf_far ''
water r_c_eps1 rohf_far ' $PCM SOLVNT=WATER IEF=10 EPS=1.0 $END'
water w_t rhf_w ' $PCM SOLVNT=WATER IEF=-10 $END
 $PCMITR THRES=1.0E-11 $END'
water w_t_np2 rhf_w ' $PCM SOLVNT=WATER IEF=-10 $END
 $PCMITR THRES=1.0E-11 $END'
water g_t gvb_w ' $PCM SOLVNT=WATER IEF=-10 $END
 $PCMITR THRES=1.0E-11 $END'
# D-PCM and the anisotropic and ionic media with the polarisable points too.
water w_d rhf_w ' $PCM SOLVNT=WATER IEF=0 $END'
water w_d_eps1 rhf_w ' $PCM SOLVNT=WATER IEF=0 EPS=1.0 $END'
water w_d_fd rhf_w_fd ' $PCM SOLVNT=WATER IEF=0 $END'
water u_d uhf_w ' $PCM SOLVNT=WATER IEF=0 $END'
water g_d gvb_w ' $PCM SOLVNT=WATER IEF=0 $END'
water w_a rhf_w " \$PCM SOLVNT=WATER IEF=1 \$END
$aniso"
water w_n rhf_w " \$PCM SOLVNT=WATER IEF=2 \$END
$ionic"
water w_e rhf_w ' $PCM SOLVNT=WATER IEF=0 ICOMP=3 $END'
water w_e_eps1 rhf_w ' $PCM SOLVNT=WATER IEF=0 ICOMP=3 EPS=1.0 $END'
water g_gas gvb_w ''
water g_c_eps1 gvb_w ' $PCM SOLVNT=WATER IEF=10 EPS=1.0 $END'
water g_c gvb_w ' $PCM SOLVNT=WATER IEF=10 $END'
water w_c_idp rhf_w ' $PCM SOLVNT=WATER IEF=10 IDP=1 $END'
water w_c_eta rhf_w ' $PCM SOLVNT=WATER IEF=10 IDP=1 ETA2=1.0 $END'
names="gion_c gion_c_ghost gion_t gion_t_ghost ion_t ion_t_ghost w_t w_t_np2 g_t g_gas g_c_eps1 r_gas r_c_eps1 ion_c ion_c_ghost ion_i ion_i_ghost ion_d ion_d_ghost ion_a ion_a_ghost ion_n ion_n_ghost gion_d gion_d_ghost uhfion_d uhfion_d_ghost rohfion_d rohfion_d_ghost wn_gas wn_d_eps1 wn_d w_gas w_c_eps1 w_i_eps1 w_c w_c_np2 w_c_dir w_c_fd w_i u_gas u_c_eps1 u_c w_e w_e_eps1 g_c w_d w_d_eps1 w_d_fd u_d g_d w_a w_n ion_cdp ion_cdp_ghost ion_ddp ion_ddp_ghost w_c_idp w_c_eta"

run() {
  local np=1
  case $1 in
    *_np2) np=2 ;;
  esac
  deck_run "$1" "$np" "UNCONVERGED\|NaN\|\*\*\* ERROR" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to convergence"
}
runs $names $(for s in $media; do echo pol_${s%%:*}; done)
# The same point with its converged induced dipole as a fixed dipole (printed to 1e-5: the energy
# below is stationary in the dipole, so the rounding enters at second order, about 1e-11).
dip() {
  awk '/[XYZ]\(IND\)/ {v[$1] = $2} END {printf " A1 %s %s %s\n", v["X(IND)"], v["Y(IND)"], v["Z(IND)"]}' "$1.out"
}
for s in $media; do
  point "fix_${s%%:*}" "${s#*:}" "DIPOLES
$(dip pol_${s%%:*})
STOP" "$(medium ${s%%:*})"
done
sed -i 's/ICOMP=0/ICOMP=3/' fix_e.inp
runs $(for s in $media; do echo fix_${s%%:*}; done)

python3 - <<'PY' || fail=1
import re, sys
def e(name):
    # The last SCF of a run is the one in solvent (the first is the gas-phase pass).
    v = re.findall(r"FINAL (?:ROHF|RHF|UHF|GVB) ENERGY IS\s+(-?\d+\.\d+)", open(name + ".out").read())
    if not v:
        print("FAIL: %s: no final energy" % name); sys.exit(1)
    return float(v[-1])
bad = 0
def same(a, b, tol, why):
    global bad
    if abs(e(a) - e(b)) > tol:
        print("FAIL: %s %.10f against %s %.10f (%s)" % (a, e(a), b, e(b), why)); bad = 1
for s in ("c", "i", "d", "a", "n", "cdp", "ddp"):
    same("ion_" + s, "ion_%s_ghost" % s, 1e-9, "a unit charge fragment equals a nucleus without basis")
same("w_c_eta", "w_c", 1e-9, "IDP=1 with ETA2=1.0 adds no dispersion")
# With IDP=1 the energies are the gas-phase pass, the solvent-free stage and the stage in solvent.
first = re.findall(r"FINAL RHF ENERGY IS\s+(-?\d+\.\d+)", open("w_c_idp.out").read())
if len(first) != 3 or abs(float(first[1]) - e("w_gas")) > 1e-9:
    print("FAIL: w_c_idp: the solvent-free stage %s against the gas phase %.10f" % (first[1:2], e("w_gas"))); bad = 1
same("w_c_eps1", "w_gas", 1e-9, "EPS=1.0 leaves no continuum")
same("w_i_eps1", "w_gas", 1e-9, "EPS=1.0 leaves no continuum")
same("u_c_eps1", "u_gas", 1e-9, "EPS=1.0 leaves no continuum")
same("r_c_eps1", "r_gas", 1e-9, "EPS=1.0 leaves no continuum (ROHF cation)")
same("g_c_eps1", "g_gas", 1e-9, "EPS=1.0 leaves no continuum (GVB)")
same("g_c", "w_c", 1e-9, "closed-shell GVB")
same("gion_c", "gion_c_ghost", 1e-9, "a unit charge fragment equals a nucleus without basis (GVB)")
for n in ("gion_d", "uhfion_d", "rohfion_d"):
    same(n, n + "_ghost", 1e-9, "a unit charge fragment equals a nucleus without basis (D-PCM)")
same("ion_t", "ion_t_ghost", 1e-9, "a unit charge fragment equals a nucleus without basis (iterative solver)")
same("gion_t", "gion_t_ghost", 1e-9, "a unit charge fragment equals a nucleus without basis (GVB, iterative solver)")
same("w_t", "w_c", 1e-9, "the iterative solver's total charges against the stored solver's")
same("w_t_np2", "w_t", 1e-9, "2 processes, iterative solver")
same("g_t", "w_t", 1e-9, "closed-shell GVB, iterative solver")
same("w_c_np2", "w_c", 1e-9, "2 processes")
same("wn_d_eps1", "wn_gas", 1e-9, "EPS=1.0 leaves no continuum (D-PCM, static multipoles)")
same("w_c_dir", "w_c", 1e-9, "direct SCF")
same("w_c_fd", "w_c", 1e-9, "direct SCF with FDIFF")
same("u_c", "w_c", 1e-9, "closed-shell UHF")
same("w_d_eps1", "w_gas", 1e-9, "EPS=1.0 leaves no continuum (D-PCM, polarisable fragment)")
same("w_e_eps1", "w_gas", 1e-9, "EPS=1.0 leaves no continuum (D-PCM with ICOMP=3, polarisable fragment)")
same("w_d_fd", "w_d", 1e-9, "direct SCF with FDIFF (D-PCM)")
same("u_d", "w_d", 1e-9, "closed-shell UHF (D-PCM)")
same("g_d", "w_d", 1e-9, "closed-shell GVB (D-PCM)")
# A polarisable point of isotropic alpha = 1 with dipole mu in the continuum: its energy is that
# of the fixed dipole mu plus the work 1/2 mu.mu/alpha of making it.
# The energy of D-PCM and of the anisotropic and ionic media is not stationary in the dipole (a
# slope of about 1e-3 here), so the printed dipole's rounding (5e-6) enters at first order: 2e-8.
for s in "cidean":
    tol = 1e-9 if s in "ci" else 2e-8
    t = open("pol_%s.out" % s).read()
    mu = [float(re.findall(r"%s\(IND\)\s+(-?\d+\.\d+)" % c, t)[-1]) for c in "XYZ"]
    if abs(e("pol_" + s) - (e("fix_" + s) + 0.5 * sum(m * m for m in mu))) > tol:
        print("FAIL: pol_%s %.10f against the fixed dipole %.10f + %.10f" % (s, e("pol_" + s), e("fix_" + s), 0.5 * sum(m * m for m in mu))); bad = 1
    if sum(m * m for m in mu) < 1e-4:
        print("FAIL: pol_%s: the induced dipole %s is too small to test the coupling" % (s, mu)); bad = 1
def pcm(name, what):
    v = re.findall(r"^ %s\s+=\s+(-?\d+\.\d+) A\.U\." % re.escape(what), open(name + ".out").read(), re.M)
    if not v:
        print("FAIL: %s: no line %s" % (name, what)); sys.exit(1)
    return float(v[-1])
for a, b in (("ion_c", "ion_c_ghost"), ("ion_t", "ion_t_ghost"), ("ion_d", "ion_d_ghost"), ("ion_a", "ion_a_ghost"),
             ("ion_n", "ion_n_ghost")):
    for what in ("ELECTROSTATIC INTERACTION", "INTERNAL ENERGY IN SOLVENT = <PSI| H(0) |PSI>"):
        if abs(pcm(a, what) - pcm(b, what)) > 1e-9:
            print("FAIL: %s %s %.10f against the nucleus %.10f" % (a, what, pcm(a, what), pcm(b, what))); bad = 1
# The table of C-PCM is symmetric; those of D-PCM (with and without ICOMP=3) need not be.
for name, symmetric in (("w_c", True), ("w_d", False), ("w_e", False)):
    t = open(name + ".out").read()
    rows = re.findall(r"^ (?:ELECTRONIC|NUCLEAR|MULTIPOLE|POLARIZABLE)\s+POTENTIAL\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)$", t, re.M)
    tot = re.findall(r"-+ TOTAL:\s+(-?\d+\.\d+) -+", t)
    es = pcm(name, "ELECTROSTATIC INTERACTION") * 627.509541
    if len(rows) != 4 or not tot:
        print("FAIL: %s: no EFP/PCM table" % name); bad = 1
        continue
    m = [[float(x) for x in r] for r in rows]
    # Sixteen entries, each rounded to 0.01, against the total of the unrounded ones.
    if abs(sum(map(sum, m)) - float(tot[-1])) > 0.081 or abs(float(tot[-1]) - es) > 0.006:
        print("FAIL: %s: EFP/PCM table total %s against its entries %.2f and ES %.3f kcal/mol" % (name, tot[-1], sum(map(sum, m)), es)); bad = 1
    if abs(m[2][0]) < 1 or abs(m[3][0]) < 0.01:
        print("FAIL: %s: EFP/PCM table without the multipoles' or the induced dipoles' terms: %s" % (name, m)); bad = 1
    if symmetric and max(abs(m[i][j] - m[j][i]) for i in range(4) for j in range(4)) > 0.011:
        print("FAIL: %s: EFP/PCM table not symmetric: %s" % (name, m)); bad = 1
it = re.findall(r"-+ TOTAL:\s+(-?\d+\.\d+) KCAL/MOL-+", open("ion_t.out").read())
if not it or abs(float(it[-1]) - pcm("ion_t", "ELECTROSTATIC INTERACTION") * 627.509541) > 0.006:
    print("FAIL: ion_t: iterative EFP/PCM total %s against ES" % it); bad = 1
for n, g in (("w_c", "w_gas"), ("w_i", "w_gas"), ("wn_d", "wn_gas"), ("w_d", "w_gas"), ("w_a", "w_gas"), ("w_n", "w_gas"),
             ("w_e", "w_gas"), ("w_c_idp", "w_c")):
    if not e(n) < e(g) - 1e-3:
        print("FAIL: %s: the continuum does not lower the energy (%.10f, gas %.10f)" % (n, e(n), e(g))); bad = 1
sys.exit(bad)
PY
grep -q "FRAGMENTS IN THE CONTINUUM: CHARGES OF THE MULTIPOLES" w_c.out || { echo "FAIL: w_c: no continuum summary"; fail=1; }
[ $fail = 0 ] && echo "efp_qmpcm: all checks passed"
exit $fail
