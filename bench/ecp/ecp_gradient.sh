#!/usr/bin/env bash
# ecp_gradient.sh NPROC N...: the RHF gradient of the (NaCl)n rock-salt blocks of make_nacl.py
# (PP=SBKJC, GBASIS=SBKJC) with korvid and with nwchem (the same basis and potentials through
# tests/decks/ecp_ref/to_nwchem.py) on NPROC processes each; prints korvid's ECP gradient integral
# time beside nwchem's whole one-electron gradient time (its table has no separate ECP line), both
# CPU seconds of the master, and their ratio.
# STEP_ONLY=1 times the gradient step alone: both SCFs stop as soon as their loosest test passes
# (korvid NCONV=2, nwchem thresh 1e2 and at most 3 iterations), which leaves the one-electron
# gradient's work unchanged; the whole-run line then means nothing and is not printed.
set -uo pipefail
step_only=${STEP_ONLY:-0}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
np=$1; shift
work=${WORK:-$(mktemp -d /tmp/ecpgradbench.XXXXXX)}
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=${KORVID_BUILD:-$root/build}
python3 "$here/make_nacl.py" "$work"
for n in "$@"; do
  deck=nacl${n}_grad
  # From the bare-nucleus guess the larger blocks need more than the default 30 iterations; the
  # stored integrals of n = 32 would take more than 50 GB of scratch, so the SCF runs direct, every
  # Fock matrix from the whole density (see ecp_energy.sh).
  sed -e 's/RUNTYP=ENERGY/RUNTYP=GRADIENT MAXIT=100/' -e 's/ \$SCF NCONV=6/ $SCF DIRSCF=.TRUE. FDIFF=.FALSE. NCONV=6/' \
    "nacl$n.inp" > "$deck.inp"
  [ "$step_only" = 1 ] && sed -i 's/NCONV=6/NCONV=2/' "$deck.inp"
  "$root/korvid-run" "$deck.inp" "$np" > "$deck.out" 2>&1
  # nwchem as in ecp_energy.sh's whole runs: one tag per element, direct, converged as far as
  # korvid's NCONV=6 with korvid's default integral cutoff, from the core Hamiltonian.
  python3 "$root/tests/decks/ecp_ref/to_nwchem.py" "$deck.inp" "$deck.out" |
    sed -e 's/^ maxiter 200/ vectors input hcore\n maxiter 200/' -e 's/^ thresh 1e-10/ direct\n thresh 1e-6/' \
      -e 's/^ tol2e 1e-15/ tol2e 1e-9/' | python3 "$here/merge_tags.py" > "$deck.nw"
  [ "$step_only" = 1 ] && sed -i -e 's/^ thresh 1e-6/ thresh 1e2/' -e 's/^ maxiter 200/ maxiter 3/' "$deck.nw"
  env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --allow-run-as-root --oversubscribe -np "$np" nwchem "$deck.nw" \
    > "$deck.nwout" 2>&1
  python3 - "$deck" "$n" "$np" "$step_only" <<'PY'
import re, sys
deck, n, np, step_only = sys.argv[1:5]
k = float(re.search(r"TIME TO DO      ECP GRADIENT INTEGRALS=\s*(\S+)", open(deck + ".out").read()).group(1))
t = open(deck + ".nwout").read()
m = re.search(r"\|\s+CPU\s+\|\s+(\S+)\s+\|\s+(\S+)\s+\|", t[t.rindex("1-e(secs)"):])
nw = float(m.group(1))
print("n=%s nproc=%s korvid ECP gradient integrals %.2f s, nwchem one-electron gradient %.2f s, ratio %.2f"
      % (n, np, k, nw, k / max(nw, 0.01)))
# Whole runs (SCF and gradient), wall seconds: korvid's own clock without its closing pause.
kw = float(re.findall(r"TOTAL WALL CLOCK TIME=\s*(\S+)", open(deck + ".out").read())[-1])
nwall = re.search(r"Total times\s+cpu:\s+\S+s\s+wall:\s+(\S+)s", t)
if nwall and step_only != "1":
    print("n=%s nproc=%s whole gradient run korvid %.1f s, nwchem %.1f s, ratio %.2f"
          % (n, np, kw, float(nwall.group(1)), kw / float(nwall.group(1))))
PY
done
