#!/usr/bin/env bash
# mcp_energy.sh [BUILD]: the model-core-potential integral step against the effective-core-
# potential integral step of the same molecules. RHF of (NeH+)8 (neon with the built-in NRLC
# potential, against PP=SBKJC) and of a KH chain of about 300 basis functions (potassium with the
# $MCP block of tests/decks/mcp_kh_read.inp, against PP=SBKJC), one process. Prints the step times
# "TIME TO DO      MCP INTEGRALS=" and "TIME TO DO ECP INTEGRALS=" and their ratio (target <= 1).
# No peer program has model core potentials, so no psi4/nwchem column.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export KORVID_BUILD=${1:-$root/build} KORVID_NO_BUILD=1
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; cd "$work"
H='S 3
1 18.7311370 0.03349460
2 2.8253937 0.23472695
3 0.6401217 0.81375733
S 1
1 0.1612778 1.0
'
deck() { # name pp nmol kind
  local name=$1 pp=$2 n=$3 kind=$4
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR PP=$pp ICHARG=$([ $kind = ne ] && echo $n || echo 0) \$END"
    echo " \$SYSTEM MWORDS=50 \$END"
    echo " \$DATA"; echo "BENCH $name"; echo "C1"
    for i in $(seq 0 $((n - 1))); do
      x=$(echo "$i * 6.0" | bc -l)
      if [ $kind = ne ]; then
        echo "NE 10.0 $x 0.0 0.0"
        if [ $pp = MCP ]; then echo "MCP NRLC"; else sed -n '/^mcp read$/,/^$/p' "$root/tests/decks/mcp_neh_read.inp" | sed '1d;$d'; fi
        echo; echo "H 1.0 $x 0.0 1.9"; printf '%s\n' "$H"
      else
        echo "K 19.0 $x 0.0 0.0"
        if [ $pp = MCP ]; then echo "MCP READ"; fi
        sed -n '/^MCP READ$/,/^$/p' "$root/tests/decks/mcp_kh_read.inp" | sed '1d;$d'
        echo; echo "H 1.0 $x 0.0 4.17"; printf '%s\n' "$H"
      fi
    done
    echo " \$END"
    if [ $pp = MCP ] && [ $kind = k ]; then sed -n '/^ \$MCP$/,/^ \$END$/p' "$root/tests/decks/mcp_kh_read.inp"; fi
  } > $name.inp
}
deck ne_mcp MCP 8 ne; deck ne_ecp SBKJC 8 ne; deck k_mcp MCP 18 k; deck k_ecp SBKJC 18 k
printf '%-10s %12s %12s %8s\n' molecule MCP-step ECP-step ratio
for m in ne k; do
  "$root/korvid-run" ${m}_mcp.inp > ${m}_mcp.out 2>&1
  "$root/korvid-run" ${m}_ecp.inp > ${m}_ecp.out 2>&1
  tm=$(grep 'TIME TO DO      MCP INTEGRALS=' ${m}_mcp.out | awk '{print $NF}')
  te=$(grep 'TIME TO DO ECP INTEGRALS=' ${m}_ecp.out | awk '{print $NF}')
  nb=$(grep 'NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS' ${m}_mcp.out | awk '{print $NF}')
  printf '%-10s %12s %12s %8s   (%s functions)\n' $m "$tm" "$te" "$(echo "scale=3; $tm / ($te + 0.0001)" | bc -l)" "$nb"
done
