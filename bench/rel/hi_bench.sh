#!/usr/bin/env bash
# hi_bench.sh NPROC N...: RHF with DK2 on (HI)N chains (make_hi_chain.py: every 3-21G primitive its
# own shell, 90 functions per HI) in korvid and in nwchem ('douglas-kroll dkh'), NPROC processes
# each. korvid starts from the occupied orbitals of the converged HI monomer repeated on every
# molecule (hi_guess.py, GUESS=MOREAD); the monomer run is timed separately and printed.
# Prints per N: korvid's relativistic one-electron step (CPU of "TIME TO DO  RELATIVISTIC INTS="),
# korvid's SCF iterations and whole-run wall seconds, nwchem's whole-run wall seconds, both
# energies, the ratio korvid/nwchem and the load average. WORK=DIR keeps the files there;
# NO_NWCHEM=1 runs korvid only.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
np=$1; shift
work=${WORK:-$(mktemp -d /tmp/hibench.XXXXXX)}
mkdir -p "$work" && cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=${KORVID_BUILD:-$root/build}
# wall OUT CMD...: runs CMD with its output in OUT and prints its wall seconds.
wall() { local out=$1 t0 t1; shift; t0=$(date +%s.%N); "$@" > "$out" 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
python3 "$here/make_hi_chain.py" 1
sed -i 's/CONV=1.0E-6/CONV=1.0E-8/' hi1.inp
tm=$(wall hi1.out "$root/korvid-run" hi1.inp 1)
grep -q "FINAL RHF ENERGY IS" hi1.out || { echo "the monomer did not converge"; tail -20 hi1.out; exit 1; }
echo "monomer HI: $(grep 'FINAL RHF ENERGY IS' hi1.out | tail -1 | sed 's/^ *//'), wall ${tm} s"
for n in "$@"; do
  python3 "$here/make_hi_chain.py" "$n"
  python3 "$here/hi_guess.py" hi1.dat "$n" "hi$n.inp" || exit 1
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  tk=$(wall "hi$n.out" "$root/korvid-run" "hi$n.inp" "$np")
  load1=$(cut -d' ' -f1-3 /proc/loadavg)
  tn=nan
  if [ "${NO_NWCHEM:-0}" != 1 ]; then
    if [ "$np" -gt 1 ]; then
      tn=$(wall "hi$n.nwout" env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --allow-run-as-root --oversubscribe -np "$np" nwchem "hi$n.nw")
    else
      tn=$(wall "hi$n.nwout" env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 nwchem "hi$n.nw")
    fi
  fi
  load2=$(cut -d' ' -f1-3 /proc/loadavg)
  python3 - "$n" "$np" "$tk" "$tn" "$load0 / $load1 / $load2" <<'PY'
import re, sys
n, np, tk, tn, load = sys.argv[1:6]
out = open("hi%s.out" % n).read()
rel = re.search(r"TIME TO DO  RELATIVISTIC INTS=\s*(\S+)", out)
ek = re.findall(r"FINAL RHF ENERGY IS\s+(\S+) AFTER\s+(\d+) ITERATIONS", out)
try:
    nw = open("hi%s.nwout" % n).read()
    en = re.findall(r"Total SCF energy =\s+(\S+)", nw)
except OSError:
    en = []
tk, tn = float(tk), float(tn)
print("(HI)%s np=%s: korvid rel. step %s s CPU, %s iterations, E %s, wall %.1f s; nwchem E %s, wall %.1f s;"
      " korvid/nwchem %.2f; load %s"
      % (n, np, rel.group(1) if rel else "?", ek[-1][1] if ek else "NOT CONVERGED", ek[-1][0] if ek else "-",
         tk, en[-1] if en else "-", tn, tk / tn if tn == tn else float("nan"), load))
PY
done
