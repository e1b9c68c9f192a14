#!/usr/bin/env bash
# hessian_mcscf.sh [--build DIR] [--keep DIR] [--psi4] [--only CASE]
# The analytic CASSCF Hessian (coupled-perturbed MCSCF) beside korvid's own HESS=SEMINUM (central
# differences of analytic CASSCF gradients, NVIB=2, VIBSIZ 0.005 bohr), at 1 and 4 processes:
#   water44  water CAS(4,4)/6-31G(d) over the OH bonds at its minimum (tests/decks/hess_mcscf_water_cas44_min);
#   ch2s66   singlet methylene CAS(6,6)/6-31G(d), NCORE=1, the whole valence space, C2v, at the
#            CAS(2,2) minimum with its orbitals (tests/decks/hess_mcscf_ch2_min);
#   ch2t66   triplet methylene CAS(6,6)/6-31G(d), NCORE=1 (tests/decks/hess_mcscf_ch2_t_cas66);
#   c2h4     ethylene pi-pi* CAS(2,2)/6-31G(d), D2h, at its CASSCF minimum (38 functions);
#   c4h6     s-trans butadiene pi CAS(4,4)/6-31G(d), C2h, at its CASSCF minimum (72 functions,
#            30 coordinates, 15 solved responses);
# the last two start from RHF orbitals made here (their pi orbitals are the active ones).
# For each: the wall time of the whole run, the ratio SEMINUM/ANALYTIC (the target: at least 3 at
# one process), the scaling of each method from 1 to 4 processes (target above 2.5), and the
# largest difference between the two punched Hessians (Eh/bohr^2). With --psi4, also psi4 1.3.2
# frequency('casscf', dertype=0) in C1 on one thread (finite differences of energies over the
# same basis digits) for c2h4 and c4h6: its wall time, the ratio psi4/ANALYTIC and the largest
# difference of the vibrational frequencies (cm**-1). --only CASE runs one case. Not part of the
# test suite.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build keep= psi4=0 only=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --psi4) psi4=1; shift;;
    --only) only=$2; shift 2;;
    -h|--help) sed -n '2,20p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binaries in $build" >&2; exit 2; }
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

decks=$root/tests/decks
cp "$decks/hess_mcscf_water_cas44_min.inp" "$work/water44.inp"
cp "$decks/hess_mcscf_ch2_t_cas66.inp" "$work/ch2t66.inp"
sed 's/NCORE=3 NACT=2 NELS=2 NSTATE=1/NCORE=1 NACT=6 NELS=6/' "$decks/hess_mcscf_ch2_min.inp" >"$work/ch2s66.inp"
# Ethylene and butadiene: the bohr geometries of korvid's CASSCF minima (RUNTYP=OPTIMIZE, OPTTOL
# 1e-6), the symmetry-unique atoms for korvid, every atom for psi4's C1 run.
printf '%s\n' 'ETHYLENE PI-PI* CAS(2,2)/6-31G(D) AT ITS CASSCF MINIMUM' 'DNH 2' '' \
  'C 6.0 0.0 0.0 1.2644983515' 'H 1.0 0.0 1.7289153687 2.3334069266' >"$work/c2h4.geo"
printf '%s\n' 'S-TRANS BUTADIENE PI CAS(4,4)/6-31G(D) AT ITS CASSCF MINIMUM' 'CNH 2' '' \
  'C 6.0 2.7961573832 2.1199995368 0.0' 'C 6.0 1.3844929525 0.0082583815 0.0' \
  'H 1.0 1.9506428171 3.9698857493 0.0' 'H 1.0 4.8253060829 2.0429756892 0.0' \
  'H 1.0 2.3066877273 -1.8081940710 0.0' >"$work/c4h6.geo"
printf '%s\n' 'C 0.0 0.0 1.2644983515' 'C 0.0 0.0 -1.2644983515' 'H 0.0 1.7289153687 2.3334069266' \
  'H 0.0 -1.7289153687 2.3334069266' 'H 0.0 1.7289153687 -2.3334069266' 'H 0.0 -1.7289153687 -2.3334069266' \
  >"$work/c2h4.xyz"
printf '%s\n' 'C 2.7961573832 2.1199995368 0.0' 'C -2.7961573832 -2.1199995368 0.0' \
  'C 1.3844929525 0.0082583815 0.0' 'C -1.3844929525 -0.0082583815 0.0' \
  'H 1.9506428171 3.9698857493 0.0' 'H -1.9506428171 -3.9698857493 0.0' \
  'H 4.8253060829 2.0429756892 0.0' 'H -4.8253060829 -2.0429756892 0.0' \
  'H 2.3066877273 -1.8081940710 0.0' 'H -2.3066877273 1.8081940710 0.0' >"$work/c4h6.xyz"
declare -A ncore=([c2h4]=7 [c4h6]=13) nact=([c2h4]=2 [c4h6]=4) nbf=([c2h4]=38 [c4h6]=72)

# The semi-numerical twin of an analytic deck.
seminum() { sed 's/METHOD=ANALYTIC/METHOD=SEMINUM NVIB=2 VIBSIZ=0.005/; s/ \$DET \(.*\) \$END/ $DET \1 IROOT=1 $END/' "$1"; }
wall() { awk '/TOTAL WALL CLOCK TIME=/ {t = $5} END {print t}' "$1"; }
run() {  # NAME NPROC: runs NAME.inp, prints its wall seconds
  (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$1.inp" "$2" >"$1.np$2.out" 2>"$1.np$2.err"
   cp "$1.dat" "$1.np$2.dat" 2>/dev/null)
  wall "$work/$1.np$2.out"
}
# NAME: the RHF orbitals of NAME.geo, then the analytic CASSCF Hessian input over them.
mcscf_input() {
  local c=$1
  local sys=' $SYSTEM MWORDS=50 MEMPXJ=20 $END' bas=' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END'
  { echo ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END'; echo "$sys"; echo "$bas"
    echo ' $DATA'; cat "$work/$c.geo"; echo ' $END'; } >"$work/${c}_rhf.inp"
  run "${c}_rhf" 1 >/dev/null
  { echo ' $CONTRL SCFTYP=MCSCF RUNTYP=HESSIAN UNITS=BOHR $END'; echo "$sys"; echo "$bas"
    echo ' $MCSCF ACURCY=1.0E-8 ENGTOL=1.0E-12 $END'
    echo ' $FORCE METHOD=ANALYTIC $END'
    echo " \$DET NCORE=${ncore[$c]} NACT=${nact[$c]} NELS=${nact[$c]} NSTATE=1 \$END"
    echo " \$GUESS GUESS=MOREAD NORB=${nbf[$c]} \$END"
    echo ' $DATA'; cat "$work/$c.geo"; echo ' $END'
    awk '/^ \$VEC/ {f = 1} f {print} f && /^ \$END/ {exit}' "$work/${c}_rhf.dat"
  } >"$work/$c.inp"
}
maxdiff() {  # two punch files: the largest difference of their $HESS elements
  python3 - "$1" "$2" <<'PY'
import sys
def hess(f):
    t = open(f).read(); b = t[t.index(' $HESS'):]; b = b[:b.index('$END')]
    v = []
    for l in b.splitlines()[2:]:
        body = l[5:]
        v += [float(body[15 * i:15 * i + 15]) for i in range(len(body) // 15)]
    return v
a, b = hess(sys.argv[1]), hess(sys.argv[2])
print('%.1e' % max(abs(x - y) for x, y in zip(a, b)))
PY
}
# NAME: psi4 finite differences of CASSCF energies in C1 (restricted_docc NCORE, active NACT: the
# pi orbitals by orbital energy); prints its wall seconds and the largest difference of its
# vibrational frequencies from korvid's analytic ones (the 3N-6 highest of korvid's list).
psi4_fd() {
  local c=$1 t0 t1
  python3 - "$root/tests/decks" "$work/$c.xyz" "${ncore[$c]}" "${nact[$c]}" >"$work/${c}_psi4.in" <<'PY'
import os, sys, tempfile
sys.path.insert(0, sys.argv[1])
cwd = os.getcwd(); os.chdir(tempfile.mkdtemp())  # the generator writes its own inputs on import
import prop_psi4_inputs as P
os.chdir(cwd)
geo = open(sys.argv[2]).read()
elems = sorted(set(l.split()[0] for l in geo.splitlines() if l.strip()), key='CH'.index)
print("memory 1 gb\nmolecule m {\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n0 1\n%s}\n%s" % (geo, P.basis_block(elems)))
print("set {\n  puream false\n  reference rhf\n  scf_type pk\n  e_convergence 1e-10\n  d_convergence 1e-10\n"
      "  mcscf_type conv\n  mcscf_e_convergence 1e-10\n  mcscf_r_convergence 1e-7\n"
      "  restricted_docc [%s]\n  active [%s]\n}" % (sys.argv[3], sys.argv[4]))
print("e, wfn = frequency('casscf', dertype=0, return_wfn=True)")
PY
  t0=$(date +%s.%N)
  (cd "$work" && psi4 -n 1 -i "${c}_psi4.in" -o "${c}_psi4.out" >/dev/null 2>&1)
  t1=$(date +%s.%N)
  python3 - "$work/${c}_psi4.out" "$work/$c.np1.out" "$t0" "$t1" <<'PY'
import sys
p = [float(x) for l in open(sys.argv[1]) if l.lstrip().startswith('Freq [cm^-1]') for x in l.split()[2:]]
k = [float(x) for l in open(sys.argv[2]) if l.lstrip().startswith('FREQUENCY:') for x in l.split()[1:]]
k = sorted(k)[-len(p):] if p else []
d = '%.2f' % max(abs(a - b) for a, b in zip(sorted(p), k)) if p else '-'
print('%.1f %s' % (float(sys.argv[4]) - float(sys.argv[3]), d))
PY
}

echo "korvid: $build"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %9s %9s %9s %9s %8s %8s %8s %9s\n' case ana_np1 ana_np4 semi_np1 semi_np4 semi/ana scal_ana scal_semi maxdiff
declare -A ana1
for c in water44 ch2s66 ch2t66 c2h4 c4h6; do
  [ -n "$only" ] && [ "$only" != "$c" ] && continue
  case $c in c2h4|c4h6) mcscf_input "$c";; esac
  seminum "$work/$c.inp" >"$work/${c}_semi.inp"
  a1=$(run "$c" 1); a4=$(run "$c" 4); s1=$(run "${c}_semi" 1); s4=$(run "${c}_semi" 4)
  ana1[$c]=$a1
  d=$(maxdiff "$work/$c.np1.dat" "$work/${c}_semi.np1.dat" 2>/dev/null || echo -)
  awk -v c="$c" -v a1="$a1" -v a4="$a4" -v s1="$s1" -v s4="$s4" -v d="$d" 'BEGIN {
    printf "%-10s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f %9s\n", c, a1, a4, s1, s4, s1 / a1, a1 / a4, s1 / s4, d}'
done
if [ "$psi4" = 1 ]; then
  printf '\n%-10s %9s %9s %9s %10s\n' case ana_np1 psi4_fd psi4/ana max_dfreq
  for c in c2h4 c4h6; do
    [ -n "${ana1[$c]:-}" ] || continue
    read -r tp df < <(psi4_fd "$c")
    awk -v c="$c" -v a="${ana1[$c]}" -v p="$tp" -v d="$df" 'BEGIN {printf "%-10s %9.1f %9.1f %9.1f %10s\n", c, a, p, p / a, d}'
  done
fi
