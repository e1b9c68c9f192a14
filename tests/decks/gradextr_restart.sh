#!/usr/bin/env bash
# gradextr_restart.sh ROOT BUILD: RESTAR=.TRUE. continues a gradient-extremal run from the
# geometry-search records (37 and 38) of the dictionary file. The first run walks by SR from the
# HCN <-> HNC saddle point (RHF/3-21G) down the valley towards HCN and hands over to the
# Newton-Raphson search, which ends at the minimum and leaves the records there. The second run
# (the same job, IREST=1 to keep the dictionary file, RESTAR=.TRUE., METHOD=JJH) must say that it
# restarts, take that minimum as its stationary point, and step STSTEP = 0.01 bohr off it along
# the mode it prints: its first geometry is the minimum plus 0.01 bohr times those components.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradextr_restart
export KORVID_SCRATCH=$work/scr
fail=0
deck() {  # $1: $CONTRL words, $2: $GRADEX words
  cat <<EOF2
 \$CONTRL SCFTYP=RHF RUNTYP=GRADEXTR UNITS=BOHR $1 \$END
 \$BASIS GBASIS=N21 NGAUSS=3 \$END
 \$SCF NCONV=10 \$END
 \$GRADEX $2 \$END
 \$DATA
HCN <-> HNC SADDLE POINT, RHF/3-21G
C1
C 6.0 0.0000000000 0.0000000000 0.0
N 7.0 2.2349460978 0.0000000000 0.0
H 1.0 0.7113709511 2.1800659433 0.0
 \$END
EOF2
}
mkdir -p first second
deck "" "METHOD=SR NSTEP=30 DPRED=0.15 IFOLOW=-1" >first/hcn.inp
deck "IREST=1" "RESTAR=.TRUE. METHOD=JJH NSTEP=2" >second/hcn.inp
(cd first && "$root/korvid-run" hcn.inp 1 >../first.out 2>&1) || { echo "FAIL: the first run (status $?)"; tail -5 first.out; exit 1; }
(cd second && "$root/korvid-run" hcn.inp 1 >../second.out 2>&1) || { echo "FAIL: the restarted run (status $?)"; tail -5 second.out; exit 1; }
python3 - first.out second.out <<'PY' || fail=1
import sys
BOHR = 0.52917724924
first, second = (open(p).read().split('\n') for p in sys.argv[1:3])
bad = []
def table(lines, i):
    rows = []
    for row in lines[i + 3:i + 6]:
        f = row.split()
        rows.append([float(v) for v in f[2:5]])
    return rows
if not any('INSIDE NR REGION, SWITCHING TO PURE NR SEARCH' in l for l in first) or \
        not any('EQUILIBRIUM GEOMETRY LOCATED' in l for l in first):
    bad.append('the first run did not end its walk in the Newton-Raphson search at the minimum')
end = [i for i, l in enumerate(first) if 'EQUILIBRIUM GEOMETRY LOCATED' in l]
minimum = table(first, end[-1] + 1) if end else None
if not any('RESTARTING GRADIENT EXTREMAL USING INFORMATION FROM PREVIOUS RUN' in l for l in second):
    bad.append('the second run does not say it restarts')
if any('OBTAINING INITIAL HESSIAN' in l for l in second):
    bad.append('the restarted run computes a new Hessian')
k = [i for i, l in enumerate(second) if l.startswith(' GENERATING INITIAL GEOMETRY BY TAKING A STEP OF')]
if not k:
    bad.append('the restarted run takes no step off its stationary point')
elif minimum:
    comps = [float(v) for v in second[k[0] + 2].split()]
    g = [i for i, l in enumerate(second) if 'CURRENT GEOMETRY' in l and i > k[0]]
    start = table(second, g[0] + 2) if g else None
    if start is None or len(comps) != 9:
        bad.append('no first geometry or step components in the restarted run')
    else:
        for a in range(3):
            for x in range(3):
                want = minimum[a][x] + 0.01 * comps[3 * a + x] * BOHR
                if abs(start[a][x] - want) > 1e-6:
                    bad.append('atom %d coordinate %d: %.10f, the minimum plus the step gives %.10f'
                               % (a + 1, x + 1, start[a][x], want))
for b in bad:
    print('FAIL:', b)
sys.exit(1 if bad else 0)
PY
exit $fail
