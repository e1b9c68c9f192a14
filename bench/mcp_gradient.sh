#!/usr/bin/env bash
# mcp_gradient.sh [N] [NPROCS...]: the RHF gradient of a zigzag chain of N KH units (default 19,
# about 300 basis functions) with potassium's model core potential from a $MCP group (the block
# and valence basis of tests/decks/mcp_grad_kh.inp), beside the same chain with SBKJC effective
# core potentials (PP=SBKJC, GBASIS=SBKJC), on each process count (default 1 4). Prints the CPU
# seconds of the master for "MCP GRADIENT INTEGRALS" and "ECP GRADIENT INTEGRALS", their ratio and
# the speed-up of each over its first process count. The SCFs stop at NCONV=2: the gradient
# step's work does not depend on how far the SCF went. Not part of the test suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-19}; shift || true
procs=${*:-1 4}
work=${WORK:-$(mktemp -d /tmp/mcpgradbench.XXXXXX)}
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=${KORVID_BUILD:-$root/build}
python3 - "$root/tests/decks/mcp_grad_kh.inp" "$n" <<'PY'
import sys
src = open(sys.argv[1]).read()
n = int(sys.argv[2])
kbas = src[src.index('MCP READ'):src.index('H 1.0')]
h0 = src.index('H 1.0')
hbas = src[src.index('\n', h0) + 1:src.index('\n $END', h0) + 1]
mcp = src[src.index(' $MCP'):]
head = ' $CONTRL SCFTYP=RHF RUNTYP=GRADIENT UNITS=BOHR ICUT=12 %s $END\n $CONTRL MAXIT=100 $END\n' \
       ' $SCF NCONV=2 DIIS=.TRUE. SOSCF=.FALSE. $END\n'
def atoms(i):
    x = 0.6 * (i % 2)
    return (19.0, x, 0.0, 8.0 * i), (1.0, x + 0.8, 0.5, 8.0 * i + 4.0)
mcpdeck = head % 'PP=MCP' + ' $DATA\nKH CHAIN, MCP\nC1\n'
ecpdeck = head % 'PP=SBKJC' + ' $BASIS GBASIS=SBKJC $END\n $DATA\nKH CHAIN, SBKJC\nC1\n'
for i in range(n):
    (zk, xk, yk, zzk), (zh, xh, yh, zzh) = atoms(i)
    mcpdeck += 'K 19.0 %.4f %.4f %.4f\n%sH 1.0 %.4f %.4f %.4f\n%s' % (xk, yk, zzk, kbas, xh, yh, zzh, hbas)
    ecpdeck += 'K 19.0 %.4f %.4f %.4f\nH 1.0 %.4f %.4f %.4f\n' % (xk, yk, zzk, xh, yh, zzh)
open('mcp.inp', 'w').write(mcpdeck + ' $END\n' + mcp)
open('ecp.inp', 'w').write(ecpdeck + ' $END\n')
PY
printf '%-6s %6s %10s %10s %8s\n' procs nbf mcp_s ecp_s mcp/ecp
first_m= first_e=
for p in $procs; do
  "$root/korvid-run" mcp.inp "$p" > "mcp$p.out" 2>&1
  "$root/korvid-run" ecp.inp "$p" > "ecp$p.out" 2>&1
  m=$(grep -m1 'TIME TO DO      MCP GRADIENT INTEGRALS=' "mcp$p.out" | awk '{print $NF}')
  e=$(grep -m1 'TIME TO DO      ECP GRADIENT INTEGRALS=' "ecp$p.out" | awk '{print $NF}')
  nbf=$(grep -m1 'NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS' "mcp$p.out" | awk '{print $NF}')
  [ -z "$first_m" ] && first_m=$m first_e=$e
  printf '%-6s %6s %10s %10s %8s   speed-up mcp %s ecp %s\n' "$p" "$nbf" "$m" "$e" \
    "$(awk -v a="$m" -v b="$e" 'BEGIN{if (b>0) printf "%.2f", a/b; else print "-"}')" \
    "$(awk -v a="$first_m" -v b="$m" 'BEGIN{if (b>0) printf "%.2f", a/b; else print "-"}')" \
    "$(awk -v a="$first_e" -v b="$e" 'BEGIN{if (b>0) printf "%.2f", a/b; else print "-"}')"
done
echo "work files in $work"
