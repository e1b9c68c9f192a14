#!/usr/bin/env bash
# hessian_mcscf.sh [--build DIR] [--keep DIR]
# The analytic CASSCF Hessian (coupled-perturbed MCSCF) beside korvid's own HESS=SEMINUM (central
# differences of analytic CASSCF gradients, NVIB=2, VIBSIZ 0.005 bohr), at 1 and 4 processes:
#   water CAS(4,4)/6-31G(d) over the OH bonds at its minimum (tests/decks/hess_mcscf_water_cas44_min);
#   triplet methylene CAS(6,6)/6-31G(d), NCORE=1 (tests/decks/hess_mcscf_ch2_t_cas66);
#   singlet methylene CAS(6,6)/6-31G(d), NCORE=1, the whole valence space, C2v, at the CAS(2,2)
#     minimum with its orbitals (tests/decks/hess_mcscf_ch2_min).
# For each: the wall time of the whole run, the ratio SEMINUM/ANALYTIC (the target: at least 3 at
# one process), the scaling of each method from 1 to 4 processes (target above 2.5), and the
# largest difference between the two punched Hessians (Eh/bohr^2). Not part of the test suite.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --keep) keep=$2; shift 2;;
    -h|--help) sed -n '2,12p' "$0"; exit 0;;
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
# The semi-numerical twin of an analytic deck.
seminum() { sed 's/METHOD=ANALYTIC/METHOD=SEMINUM NVIB=2 VIBSIZ=0.005/; s/ \$DET \(.*\) \$END/ $DET \1 IROOT=1 $END/' "$1"; }
wall() { awk '/TOTAL WALL CLOCK TIME=/ {t = $5} END {print t}' "$1"; }
run() {  # NAME NPROC: runs NAME.inp, prints its wall seconds
  (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$1.inp" "$2" >"$1.np$2.out" 2>"$1.np$2.err"
   cp "$1.dat" "$1.np$2.dat" 2>/dev/null)
  wall "$work/$1.np$2.out"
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

echo "korvid: $build"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %9s %9s %9s %9s %8s %8s %8s %9s\n' case ana_np1 ana_np4 semi_np1 semi_np4 semi/ana scal_ana scal_semi maxdiff
for c in water44 ch2s66 ch2t66; do
  seminum "$work/$c.inp" >"$work/${c}_semi.inp"
  a1=$(run "$c" 1); a4=$(run "$c" 4); s1=$(run "${c}_semi" 1); s4=$(run "${c}_semi" 4)
  d=$(maxdiff "$work/$c.np1.dat" "$work/${c}_semi.np1.dat" 2>/dev/null || echo -)
  awk -v c="$c" -v a1="$a1" -v a4="$a4" -v s1="$s1" -v s4="$s4" -v d="$d" 'BEGIN {
    printf "%-10s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f %9s\n", c, a1, a4, s1, s4, s1 / a1, a1 / a4, s1 / s4, d}'
done
