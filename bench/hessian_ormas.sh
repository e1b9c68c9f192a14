#!/usr/bin/env bash
# hessian_ormas.sh [--build DIR] [--base DIR] [--keep DIR]
# The analytic Hessian of an ORMAS MCSCF (water 6-31G(d), active orbitals 2-9 in two spaces, 6 to
# 8 electrons in the first) with stored beta replacement lists (FDIRCT=.FALSE.) and fully direct
# (FDIRCT=.TRUE.), on one process: the CPU seconds of the CI right-hand sides (the step after
# "SETTING UP RIGHT-HAND SIDE OF CPMCHF EQUATIONS"), of the coupled-perturbed solve, the wall time
# of the run, and, with --base (the bin directory of another build, e.g. main's), the same for
# that build and the largest difference of the two punched Hessians (Eh/bohr^2). No peer program
# has ORMAS Hessians, so none runs beside it. Not part of the test suite.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build keep= base=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    --base) base=$2; shift 2;;
    -h|--help) sed -n '2,9p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binaries in $build" >&2; exit 2; }
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
cd "$work" || exit 2
for fd in FALSE TRUE; do
  cat > orm_$fd.inp <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=HESSIAN UNITS=BOHR \$END
 \$MCSCF CISTEP=ORMAS FORS=.FALSE. ACURCY=1.0E-6 MAXIT=100 \$END
 \$FORCE METHOD=ANALYTIC \$END
 \$DET NCORE=1 NACT=8 NELS=8 NSTATE=1 \$END
 \$ORMAS NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=8,2 FDIRCT=.$fd. \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$DATA
WATER 6-31G(D) ORMAS (8,8): 2-5 (6-8), 6-9 (0-2)
CNV 2

O 8.0 0.0 0.0 -0.12
H 1.0 0.0 1.43 0.98
 \$END
DECK
done
run() {  # bin-dir tag deck
  KORVID_NO_BUILD=1 KORVID_BIN=$1 "$root/korvid-run" "$3.inp" 1 >"$2.$3.out" 2>&1
  cp "$3.dat" "$2.$3.dat" 2>/dev/null
  local rhs solve wall
  rhs=$(sed -n '/SETTING UP RIGHT-HAND SIDE/,/STEP CPU TIME/p' "$2.$3.out" | awk '/STEP CPU TIME/ {print $5}' | head -1)
  solve=$(sed -n '/DONE WITH CPMCHF EQUATIONS/,/STEP CPU TIME/p' "$2.$3.out" | awk '/STEP CPU TIME/ {print $5}' | head -1)
  wall=$(grep 'TOTAL WALL CLOCK TIME' "$2.$3.out" | tail -1 | awk '{print $5}')
  printf '%-6s %-10s rhs %6s s  cpmchf %7s s  wall %7s s\n' "$2" "$3" "$rhs" "$solve" "$wall"
}
for deck in orm_FALSE orm_TRUE; do
  run "$build/bin" this "$deck"
  [ -n "$base" ] && run "$base" base "$deck"
done
if [ -n "$base" ]; then
  python3 - <<'PY'
import re
def hess(f):
    t = open(f).read()
    h = t[t.rindex(" $HESS"):]
    h = h[:h.index("$END")]
    return [float(x) for l in h.split("\n")[2:] for x in re.findall(r"-?\d\.\d+E[-+]\d\d", l[5:])]
for d in ("orm_FALSE", "orm_TRUE"):
    a, b = hess("this.%s.dat" % d), hess("base.%s.dat" % d)
    print("%s largest Hessian difference %.1e" % (d, max(abs(x - y) for x, y in zip(a, b))))
PY
fi
