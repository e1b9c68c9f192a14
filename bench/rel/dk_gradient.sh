#!/usr/bin/env bash
# dk_gradient.sh NPROC N...: the DK2 RHF gradient of (HI)n chains (molecules 6 bohr apart along x,
# bonds along z) in the 3-21G primitives of H and I, every primitive its own shell
# (tests/decks/rel_ref/make_prim.py), with korvid (QRTOL=0.001) and nwchem ('douglas-kroll dkh',
# task_gradient) on NPROC processes each. Prints korvid's one-electron step count, korvid's and
# nwchem's whole-run CPU seconds of the master, their ratio, and the load average at start and end.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
np=$1; shift
work=${WORK:-$(mktemp -d /tmp/dkgradbench.XXXXXX)}
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=${KORVID_BUILD:-$root/build}
echo "load at start: $(uptime)"
for n in "$@"; do
  deck=hi${n}_dk2
  geo=$(python3 -c "print(';'.join('53 %.1f 0 0;1 %.1f 0.3 3.05' % (6.0*i, 6.0*i) for i in range($n)))")
  python3 "$root/tests/decks/rel_ref/make_prim.py" "$deck" 3-21G 2 "$geo"
  sed -i 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/; s/ \$RELWFN NORDER=2 \$END/ $RELWFN NORDER=2 QRTOL=0.001 $END/; s/UNITS=BOHR \$END/UNITS=BOHR\n  MAXIT=200 $END/' "$deck.inp"
  sed -i 's/^task scf energy/python\n  e, g = task_gradient("scf")\nend\ntask python/; s/^ thresh 1e-10/ thresh 1e-8\n maxiter 300/' "$deck.nw"
  "$root/korvid-run" "$deck.inp" "$np" > "$deck.out" 2>&1
  if [ "$np" -gt 1 ]; then env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --allow-run-as-root -np "$np" nwchem "$deck.nw" > "$deck.nwout" 2>&1
  else OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 nwchem "$deck.nw" > "$deck.nwout" 2>&1; fi
  python3 - "$deck" "$n" "$np" <<'PY'
import re, sys
deck, n, np = sys.argv[1:4]
out = open(deck + ".out").read()
steps = len(re.findall(r"^ IMODE=.*IVIB=", out, re.M))
modes = re.search(r"^\s*(\d+) TOTALLY SYMMETRIC MODES FOUND", out, re.M).group(1)
k = float(re.findall(r"TOTAL CPU TIME\s*=\s*(\S+)", out)[-1])
found = re.findall(r"Total times\s+cpu:\s+(\S+)s", open(deck + ".nwout").read())
nw = float(found[-1]) if found else float("nan")  # nan: nwchem did not finish (see its output)
wall = float(re.findall(r"TOTAL WALL CLOCK TIME=\s*(\S+)", out)[-1])
print("(HI)%s nproc=%s korvid %s modes, %d one-electron steps on the master; CPU korvid %.1f s (wall %.1f s), nwchem %.1f s, ratio %.2f"
      % (n, np, modes, steps, k, wall, nw, k / max(nw, 0.01)))
PY
done
echo "load at end: $(uptime)"
