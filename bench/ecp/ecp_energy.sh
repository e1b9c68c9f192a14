#!/usr/bin/env bash
# ecp_energy.sh NPROC PHASE N...: the (NaCl)n rock-salt blocks of make_nacl.py (PP=SBKJC,
# GBASIS=SBKJC, bare-nucleus guess) with korvid and nwchem (the same basis and potentials through
# tests/decks/ecp_ref/to_nwchem.py, `vectors input hcore`) on NPROC processes each.
#   PHASE onee: one SCF iteration each; korvid's "TIME TO DO ECP INTEGRALS" (CPU of the master)
#               beside what the potentials add to nwchem's time to "Starting SCF solution" (the
#               same deck run again without its ecp block; nwchem prints no finer split).
#   PHASE rhf:  the whole run to convergence, wall seconds of each program (korvid without its
#               closing pause, read from its own clock).
# The load average is printed beside each line; the machine is shared.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
np=$1 phase=$2; shift 2
work=${WORK:-$(mktemp -d /tmp/ecpbench.XXXXXX)}
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=${KORVID_BUILD:-$root/build}
python3 "$here/make_nacl.py" "$work"
nw() {
  env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --allow-run-as-root --oversubscribe -np "$np" nwchem "$1"
}
for n in "$@"; do
  deck=nacl${n}_$phase
  if [ "$phase" = onee ]; then
    sed "s/RUNTYP=ENERGY/RUNTYP=ENERGY MAXIT=1/" "nacl$n.inp" > "$deck.inp"
  else
    # Direct SCF: the stored integrals of n = 32 fill the scratch disk. From the bare-nucleus
    # guess the larger blocks need more than the default 30 iterations. Every Fock matrix is built
    # from the whole density: with difference builds the n = 32 block's density change stalls
    # between 2e-5 and 5e-4 after 14 iterations (the neglected integrals' errors add up).
    sed -e 's/RUNTYP=ENERGY/RUNTYP=ENERGY MAXIT=100/' -e 's/ \$SCF NCONV=6/ $SCF DIRSCF=.TRUE. FDIFF=.FALSE. NCONV=6/' \
      "nacl$n.inp" > "$deck.inp"
  fi
  load1=$(uptime | sed 's/.*average: //')
  if [ "$phase" = onee ]; then
    # Stopped once the integral time is printed: the SCF iteration is not part of the phase.
    setsid "$root/korvid-run" "$deck.inp" "$np" > "$deck.out" 2>&1 &
    pid=$!
    while kill -0 $pid 2>/dev/null; do
      if grep -q "TIME TO DO ECP INTEGRALS=" "$deck.out"; then kill -- -$pid 2>/dev/null; break; fi
      sleep 0.2
    done
    wait $pid 2>/dev/null
  else
    # The nwchem deck is written from the basis and potentials that a check run prints; the
    # whole runs follow below.
    sed 's/RUNTYP=ENERGY/RUNTYP=ENERGY\n EXETYP=CHECK/' "$deck.inp" > "${deck}_check.inp"
    "$root/korvid-run" "${deck}_check.inp" 1 > "$deck.out" 2>&1
  fi
  python3 "$root/tests/decks/ecp_ref/to_nwchem.py" "$deck.inp" "$deck.out" energy |
    sed 's/^ maxiter 200/ vectors input hcore\n maxiter 200/' | python3 "$here/merge_tags.py" > "$deck.nw"
  [ "$phase" = onee ] && sed -i 's/^ maxiter 200/ maxiter 1/' "$deck.nw"
  # The whole run direct like korvid's, converged as far (NCONV=6) with the integral cutoff of
  # korvid's default (1e-9) instead of the reference decks' 1e-10 and 1e-15.
  [ "$phase" = rhf ] && sed -i -e 's/^ thresh 1e-10/ direct\n thresh 1e-6/' -e 's/^ tol2e 1e-15/ tol2e 1e-9/' "$deck.nw"
  load2=$(uptime | sed 's/.*average: //')
  if [ "$phase" = onee ]; then
    # The same run without the potentials (all electrons, still closed shell): the difference of
    # the times to the SCF is what the core potentials cost nwchem. Each run is stopped when its
    # SCF starts.
    sed -e '/^ecp/,/^end/d' -e "s/^start $deck/start ${deck}_noecp/" "$deck.nw" > "${deck}_noecp.nw"
    for d in "$deck" "${deck}_noecp"; do
      setsid env np="$np" bash -c "$(declare -f nw); nw \"\$0\"" "$d.nw" > "$d.nwout" 2>&1 &
      pid=$!
      sleep 0.5
      while kill -0 $pid 2>/dev/null; do
        if grep -q "Starting SCF solution" "$d.nwout"; then kill -- -$pid 2>/dev/null; break; fi
        sleep 0.2
      done
      wait $pid 2>/dev/null
    done
  elif [ "$np" -gt 1 ]; then
    "$root/korvid-run" "$deck.inp" "$np" > "$deck.out" 2>&1
    nw "$deck.nw" > "$deck.nwout" 2>&1
  else
    # One process each: both programs side by side, so that they see the same load.
    "$root/korvid-run" "$deck.inp" "$np" > "$deck.out" 2>&1 &
    kpid=$!
    nw "$deck.nw" > "$deck.nwout" 2>&1
    wait $kpid
  fi
  python3 - "$deck" "$n" "$np" "$phase" "$load1" "$load2" <<'PY'
import re, sys
deck, n, np, phase, l1, l2 = sys.argv[1:7]
k = open(deck + ".out").read()
t = open(deck + ".nwout").read()
if phase == "onee":
    ke = float(re.search(r"TIME TO DO ECP INTEGRALS=\s*(\S+)", k).group(1))
    # nwchem forms the core-potential matrix before or inside its guess step, depending on size.
    g = float(re.search(r"Starting SCF solution at\s+(\S+)s", t).group(1))
    g0 = float(re.search(r"Starting SCF solution at\s+(\S+)s", open(deck + "_noecp.nwout").read()).group(1))
    print("n=%s nproc=%s korvid ECP integrals %.2f s; nwchem to the SCF %.1f s with potentials, %.1f s"
          " without, difference %.1f s; ratio %.2f (load %s / %s)"
          % (n, np, ke, g, g0, g - g0, ke / max(g - g0, 0.05), l1, l2))
else:
    kw = float(re.findall(r"TOTAL WALL CLOCK TIME=\s*(\S+)", k)[-1])
    ee = re.search(r"FINAL RHF ENERGY IS\s+(\S+)", k)
    nwall = float(re.search(r"Total times\s+cpu:\s+\S+s\s+wall:\s+(\S+)s", t).group(1))
    ne = re.search(r"Total SCF energy =\s+(\S+)", t)
    print("n=%s nproc=%s korvid RHF %.1f s (E %s), nwchem RHF %.1f s (E %s), ratio %.2f (load %s / %s)"
          % (n, np, kw, ee.group(1) if ee else "?", nwall, ne.group(1) if ne else "?", kw / nwall, l1, l2))
PY
done
